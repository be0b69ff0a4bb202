// Cross-reference reading: finds where a file's cross-reference data starts
// and reads every section reachable from there (classic tables,
// cross-reference streams, hybrid files and chains of earlier revisions).
//
// The reader keeps no table of its own; it reports what it finds through
// three events that the document handles. It borrows the file bytes (the
// caller keeps them alive for the reader's life) and owns nothing else; the
// objects it parses live in temporary stores that die with each call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TPDFDictionary;

// One cross-reference entry: object number O, value N (byte offset, or the
// object-stream number for T = 'c'), G (generation, or the index inside the
// object stream) and T, the type: 'n' in use, 'f' free, 'c' compressed,
// ' ' unknown. A handler may raise EKPLError; the section then fails.
using TPDFXRefItemEvent = std::function<void(int32_t O, int64_t N, int32_t G, char T)>;
// One trailer dictionary as parsed. It lives in the reader's scratch store
// and only for the call: a handler that keeps it takes a copy.
using TPDFXRefTrailerEvent = std::function<void(const TPDFDictionary& Trailer)>;
// A section is about to be read at Pos (>= 0), or the section at -Pos failed.
using TPDFXRefReadEvent = std::function<void(int64_t Pos)>;

class TPDFXRefReader {
 public:
  explicit TPDFXRefReader(std::string_view Stream) : FStream(Stream) {}

  // Offset given by the last "startxref" of the file; 0 when none is found.
  int64_t FindXRefPos();
  // Reads the section at Start and every section it chains to; true when
  // all of them were read. Never raises.
  bool ReadXRef(int64_t Start);

  bool HasXRefStream() const { return FHasXRefStream; }
  bool Hybrid() const { return FHybrid; }
  int64_t LastStartPos() const { return FLastStartPos; }
  void SetLastStartPos(int64_t Value) { FLastStartPos = Value; }
  int64_t Offset() const { return FOffset; }
  void SetOffset(int64_t Value) { FOffset = Value; }
  const TPDFXRefItemEvent& OnXRefItem() const { return FOnXRefItem; }
  void SetOnXRefItem(TPDFXRefItemEvent Value) { FOnXRefItem = std::move(Value); }
  const TPDFXRefTrailerEvent& OnXRefTrailer() const { return FOnXRefTrailer; }
  void SetOnXRefTrailer(TPDFXRefTrailerEvent Value) { FOnXRefTrailer = std::move(Value); }
  const TPDFXRefReadEvent& OnXRefRead() const { return FOnXRefRead; }
  void SetOnXRefRead(TPDFXRefReadEvent Value) { FOnXRefRead = std::move(Value); }

 private:
  // Count bytes at Pos + Offset; a negative start becomes 0 and the count is
  // cut at the end of the file.
  std::string_view Read(int64_t Pos, int64_t Count) const;
  bool ReadSection(int64_t Start);
  bool ReadTable(int64_t Pos);
  bool ReadTrailerAfterTable(int64_t Pos);
  // Cross-reference streams, in the order of their steps. Pos is the file
  // position just after the " obj" of the stream's header.
  bool ReadXRefStream(int64_t Pos);
  // The bytes from Pos that hold the stream's dictionary and its "stream".
  std::string_view XRefStreamWindow(int64_t Pos) const;
  // Reads the stream's entries and reports its trailer; Prev receives the
  // stream's Prev (0 when absent). False when the dictionary is not a
  // cross-reference stream's or an item handler failed.
  bool ReadXRefStreamEntries(int64_t Pos, std::string_view Window, int64_t& Prev);

  // What the stream's dictionary says about its entries.
  struct TXRefStreamLayout {
    std::vector<std::pair<int64_t, int64_t>> Subsections;  // (first, count)
    int W[3] = {0, 0, 0};  // field widths in bytes, 1 to 8; 0 reads nothing
    bool HasW = false;     // /W is an array of at least three items
  };
  // The stream as an entry of its own table may name: its own object number
  // and the file position of its data.
  struct TXRefStreamOwner {
    int64_t ObjNum = 0;
    int64_t DataStart = 0;
  };
  struct TXRefStreamEntry {
    int64_t N = 0;
    int32_t G = 0;
    char T = ' ';
  };
  // /Type /XRef with a numeric /Size.
  static bool IsXRefStreamDict(const TPDFDictionary& Dict);
  // /Index (or 0 to /Size) and /W.
  static TXRefStreamLayout ReadXRefStreamLayout(const TPDFDictionary& Dict);
  // The object number written before "obj"; 0 when there is none.
  int64_t XRefStreamOwnNumber(int64_t Pos) const;
  // The file position of the data after "stream" and its end of line; -1
  // when there is none.
  int64_t XRefStreamDataStart(int64_t Pos, std::string_view Window, int64_t DictLen) const;
  // Reports every entry the decoded data holds for the subsections; false
  // when an item handler failed.
  bool ReportXRefStreamEntries(std::string_view Decoded, const TXRefStreamLayout& Layout,
                               const TXRefStreamOwner& Owner);
  // One entry of object ObjNum from its Fields (one stride of the data).
  TXRefStreamEntry ReadXRefStreamEntry(std::string_view Fields, const TXRefStreamLayout& Layout,
                                       int64_t ObjNum, const TXRefStreamOwner& Owner) const;
  void FireItem(int32_t O, int64_t N, int32_t G, char T);
  // Start of the first "trailer" at or after Pos, or -1.
  int64_t NextTrailer(int64_t Pos);

  std::string_view FStream;
  TPDFXRefItemEvent FOnXRefItem;
  TPDFXRefTrailerEvent FOnXRefTrailer;
  TPDFXRefReadEvent FOnXRefRead;
  bool FHasXRefStream = false;
  bool FHybrid = false;
  int64_t FLastStartPos = -1;
  int64_t FOffset = 0;

  // Loop and work bounds of one load: sections on the current chain (a
  // chain that comes back to one of them is a cycle), sections already
  // settled with their result, and the number of sections read so far.
  std::set<int64_t> FOnChain;
  std::set<int64_t> FFailed;
  std::set<int64_t> FSucceeded;
  int32_t FSectionsRead = 0;
  // NextTrailer's searches: start -> the trailer found from there, -1 for
  // none to the end of the file.
  std::map<int64_t, int64_t> FTrailerSearches;
};
