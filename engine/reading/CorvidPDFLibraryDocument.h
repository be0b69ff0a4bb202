// One PDF document of the engine: its source bytes, its load outcome, its
// page selection, its encryption state and the per-document settings the
// facade reads (decode mode, origin, scale, text-extraction options).
//
// Owned by the facade (TKestrelPDF keeps every document in an owning list).
// Owns its file bytes, its object store (and through it every PDF object),
// its indirect-object records and its information entries; borrows nothing.
//
// Loading is what fills a document: until the file reader fills it in, a
// load reports "not readable as PDF" and the document has no pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvidPDFLibraryExtra.h"
#include "CorvidPDFLibraryExtractionOptions.h"
#include "reading/CorvidPDFLibraryEncrypt.h"
#include "reading/CorvidPDFLibraryRebuild.h"
#include "reading/CorvidPDFLibraryStructure.h"

// Outcomes of a load.
inline constexpr int kPDFLoadSuccess = 0;
inline constexpr int kPDFLoadPasswordFailed = 1;  // encrypted, and no password matched
inline constexpr int kPDFLoadNotPDF = 2;          // anything else failed (empty input included)

class TPDFDocument;

// The page tree as its document uses it: the page count, the selected page
// and the combination of that page's content streams. The tree itself
// (TPDFPageTree, engine/pages/) builds on this unit; the document owns one
// and builds it through the factory it was created with, so that reading
// never depends on the page tree's code.
class TPDFPageTreeBase {
 public:
  virtual ~TPDFPageTreeBase() = default;
  virtual std::int32_t PageCount() = 0;
  virtual std::int32_t Page() const = 0;
  // Selects page n; numbers below 1 or above the count re-select the
  // current page.
  virtual void SetPage(std::int32_t n) = 0;
  // The selected page's dictionary; nullptr after a failed selection.
  virtual TPDFDictionary* ThisPage() const = 0;
  // Merges the selected page's content streams into one; false when the
  // page's /Contents is not an array.
  virtual bool CombineLayers() = 0;
  // Drops every pointer to an object of the page lifetime that is about to
  // end (the selection included: the next selection finds the page again).
  virtual void ForgetPageObjects() {}
};

// Builds the page tree of a loaded document on its root pages dictionary.
using TPDFPageTreeFactory = std::unique_ptr<TPDFPageTreeBase> (*)(TPDFDictionary* Pages);

// File bytes read into memory, owned.
class TPDFOwnedSourceBytes : public TPDFSourceBytes {
 public:
  explicit TPDFOwnedSourceBytes(std::string Bytes) : FBytes(std::move(Bytes)) {}
  std::string_view Bytes() const override { return FBytes; }

 private:
  std::string FBytes;
};

// ---------------------------------------------------------------------------
// Cross-reference entries and indirect objects.

// One kept cross-reference entry.
struct TPDFXRefEntry {
  std::int32_t ObjNum = 0;
  std::int32_t GenNum = 0;
  std::int64_t ObjPos = 0;  // byte offset; 0 for objects in object streams
  bool InUse = false;
  std::int32_t ObjStrNum = 0;    // number of the object stream holding it
  std::int32_t ObjStrIndex = 0;  // index inside that object stream
  bool Compact = false;          // stored in an object stream
};

// The decoded data and index of one object stream, kept so that its members
// are decoded from it without decoding it again. Owned by the stream object
// it hangs on (TPDFStream::LinkedObject); the document lists it too, without
// owning it.
class TPDFObjectStream : public TPDFLinkedObject {
 public:
  std::string DecodedStream;
  // The index's items in order: the number pairs (object number, offset);
  // an item that is no number (a reference, a name ...) holds its place
  // without a value.
  std::vector<std::optional<double>> IndexArray;
  std::int32_t First = 0;
  std::int32_t N = 0;
  // Bytes of member text handed out so far. An index whose offsets lie can
  // make every member span the whole stream; the total is bounded so that
  // members cannot multiply the stream's size in parsed objects.
  std::int64_t MemberBytesUsed = 0;
};

// One indirect object of a loaded document: where its text lies, and its
// value once decoded. Owned by its document (FIndObjStore); the value is
// owned by the document's store. Borrows its parent document.
class TPDFIndObj {
 public:
  TPDFIndObj(TPDFDocument* Parent, std::int32_t ObjNum, std::int32_t GenNum,
             std::int32_t DecodeMode = 2);
  TPDFIndObj(const TPDFIndObj&) = delete;
  TPDFIndObj& operator=(const TPDFIndObj&) = delete;

  // The value: decoded on first use, then decrypted when the document can
  // decrypt. nullptr only while the object is being decoded (a reference
  // back to it from its own Length or object stream) or when decodings nest
  // too deeply.
  TPDFObject* GetObj();
  TPDFObject* Obj() { return GetObj(); }
  // Decrypts the value once, when the document can decrypt.
  void Decrypt();
  // The object's text: the re-serialised text when recoded, the member text
  // for an object in an object stream, else the FLength bytes of the file at
  // FPosition (empty when FPosition is 0).
  std::string Source();
  // "N G obj", LF, the value's text, LF, "endobj", LF.
  std::string Output();
  bool HasChanged();

  std::int32_t ObjNum() const { return FObjNum; }
  std::int32_t GenNum() const { return FGenNum; }
  bool Decoded() const { return FDecoded; }
  bool Decrypted() const { return FDecrypted; }
  bool Recoded() const { return FRecoded; }
  bool Compact() const { return FCompact; }
  bool DecodeError() const { return FDecodeError; }
  std::int32_t DecodeMode() const { return FDecodeMode; }
  void SetDecodeMode(std::int32_t Value) { FDecodeMode = Value; }
  std::int32_t Position() const { return FPosition; }
  std::int32_t Length() const { return FLength; }
  std::int32_t ObjStrNum() const { return FObjStrNum; }
  std::int32_t ObjStrIndex() const { return FObjStrIndex; }

 private:
  friend class TPDFDocument;
  // Back to undecoded: the value belonged to a page lifetime that ended.
  void Forget();
  void Decode();
  // Decode for an object in an object stream, from its bytes there.
  void DecodeMember(std::optional<std::string_view> Member);
  // Reads "N G obj" at the 0-based Start of Text; on a match AfterHeader is
  // the 0-based position of the value.
  bool MatchHeader(std::string_view Text, std::size_t Start, std::size_t& AfterHeader) const;
  // Turns a parsed dictionary into a stream when stream data follows it.
  // Text is the file (FromFile) or the object's own text; DictEnd is the
  // 0-based position after the dictionary.
  TPDFObject* AttachStream(std::string_view Text, bool FromFile, std::size_t DictEnd,
                           TPDFDictionary* Dict);
  // AttachStream's steps; positions are 0-based in Text, npos for none.
  // The "stream" keyword after the dictionary, unless "endobj" comes first.
  std::size_t FindStreamKeyword(std::string_view Text, bool FromFile, std::size_t DictEnd);
  // Where the data starts after the keyword's end of line.
  static std::size_t StreamDataStart(std::string_view Text, std::size_t Keyword);
  // Length, through one reference: false when the stream cannot be
  // delimited by it (not a number, or absent in decode mode 1); Length is
  // nullptr when the data must run to "endstream".
  bool FindStreamLength(const TPDFDictionary& Dict, TPDFObject*& Length);
  // Whether "endstream" follows the Length bytes; DataLen receives them.
  static bool LengthMeetsEndstream(std::string_view Text, std::size_t DataStart,
                                   const TPDFNumeric& Length, std::size_t& DataLen);
  // The data length when it ends before the "endstream" at Endstream.
  static std::size_t DataLengthBeforeEndstream(std::string_view Text, std::size_t DataStart,
                                               std::size_t Endstream);
  // The next "stream", "endstream" or "endobj" at or after From.
  std::size_t NextWord(std::string_view Text, bool FromFile, std::string_view Word,
                       std::size_t From);
  // The stream made of Dict and the data.
  TPDFStream* NewStreamOver(std::string_view Text, bool FromFile, TPDFDictionary* Dict,
                            std::size_t DataStart, std::size_t DataLen);

  // One record per object of the file: the fields are ordered and the flags
  // packed so that a record takes 48 bytes (a long document has hundreds of
  // thousands). The rare re-serialised text lives in the document, by record.
  TPDFDocument* FParent;
  TPDFObject* FObj = nullptr;
  std::int32_t FObjNum;
  std::int32_t FGenNum;
  std::int32_t FPosition = 0;
  std::int32_t FLength = 0;
  std::int32_t FObjStrNum = 0;
  std::int32_t FObjStrIndex = 0;
  std::int32_t FDecodeMode = 2;
  bool FDecoded : 1 = false;
  bool FDecrypted : 1 = false;
  bool FRecoded : 1 = false;
  bool FSpooled : 1 = false;
  bool FCompact : 1 = false;
  bool FDecodeError : 1 = false;
  bool FDecoding : 1 = false;
};

// ---------------------------------------------------------------------------
// The document is the resolver of its store: every reference resolves to the
// decoded, decrypted value of the indirect object with that number.
class TPDFDocument : public TPDFObjectResolver {
 public:
  // MakePageTree builds the page tree when a load finds the page tree root
  // (TPDFPageTree::Create); without it a loaded document has no page tree
  // and no pages.
  explicit TPDFDocument(int decodeMode = 2, TPDFPageTreeFactory MakePageTree = nullptr);
  explicit TPDFDocument(TPDFPageTreeFactory MakePageTree) : TPDFDocument(2, MakePageTree) {}
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;
  ~TPDFDocument();

  // Loads the document from the whole file held in `source` (bytes),
  // trying `password` (UTF-16) as user and owner password. Returns
  // kPDFLoadSuccess, kPDFLoadPasswordFailed or kPDFLoadNotPDF; never throws.
  int LoadFromString(std::string source, const std::u16string& password);
  // The same for file bytes held by `source` (a mapped file), which the
  // document keeps: stream data is read from them in place.
  int LoadFromSource(std::unique_ptr<TPDFSourceBytes> source, const std::u16string& password);

  // Decode mode given to the document's indirect objects (1, 2 or 3).
  int DecodeMode() const { return FDecodeMode; }

  // Coordinate origin for written coordinates: 0 bottom left, 1 top left,
  // 2 top right, 3 bottom right. Scale factor applied when coordinates are
  // written. Both are read by page text.
  int Origin = 0;
  double Scale = 1.0;

  // Options copied into the text funnel of every extraction.
  TKPLExtractionOptions TextExtractOptions;

  // Path of the file the document was loaded from (set by the facade).
  std::string SourceFileName;

  // Number of pages; 0 when no page tree was found.
  int PageCount() const;
  // The selected page (0 = none) and page selection: a number outside
  // 1..PageCount leaves the selection as it was.
  int Page() const { return FPage; }
  void SetPage(int pageNumber);
  // Selects a page for reading in a lifetime of its own: what the page
  // read before released (EndPageLifetime), every object first decoded or
  // made from now on belongs to this page, until the next ReadPage or
  // EndPageLifetime. Objects decoded before the first ReadPage (catalogue,
  // trailer, the page tree's root, ...) stay for the document; so do font
  // records and object streams. Pointers to a page's objects are not kept
  // past its lifetime: the page tree and the font collection forget theirs,
  // indirect objects are decoded again from the file when next asked for.
  void ReadPage(int pageNumber);
  void EndPageLifetime();
  // Merges the selected page's content streams into one; true when a merge
  // happened.
  bool CombineContentStreams();

  // Encryption state, whether the user password is not blank, and whole-
  // document decryption (false when nothing can be decrypted).
  TPDFEncrypted GetEncrypted() const;
  bool HasUserPassword() const;
  bool Decrypt();

  // Document information entries (Producer, Creator, CreationDate, ...), as
  // PDF byte strings.
  void SetInfoEntry(const std::string& key, const std::string& value);
  std::string InfoEntry(const std::string& key) const;

  // --- the whole file --------------------------------------------------------
  // The file's bytes; every offset of the cross-references counts from their
  // first byte. Setting them forgets what was found in earlier bytes.
  void SetSource(std::string Source);
  void SetSourceBytes(std::unique_ptr<TPDFSourceBytes> Source);
  std::string_view GetSource() const { return FSource; }
  // The whole file as loaded (junk before the header included); nullptr
  // before a load.
  const TPDFSourceBytes* SourceBytes() const { return FSourceBytes.get(); }
  // The object store: owns every PDF object of the document.
  TPDFStructure& Structure() { return FStructure; }

  // --- cross-reference reading -----------------------------------------------
  // The cross-reference step of a load: empties the table, forgets the
  // trailer, reads every section reachable from the file's "startxref",
  // trims the table, corrects a table numbered one too high and builds the
  // indirect-object list. True when every section was read; on success
  // XRefPos is the "startxref" offset, else -1.
  bool ReadCrossReferences();
  // Handlers of the reader's events.
  void XRefItem(std::int32_t O, std::int64_t N, std::int32_t G, char T);
  void XRefTrailer(const TPDFDictionary& Trailer);
  void XRefRead(std::int64_t Pos);
  // Empties the table, the section list and the number list; forgets the
  // trailer.
  void ResetXRefTable();
  // Lowers every object number by one when the table was written numbered
  // one too high (first entry 2, Size one above the table length, and
  // "1 0 obj" at the first entry's offset).
  void CorrectOneTooHigh();
  // Rebuilds the indirect objects and their index from the table, then
  // gives the table back.
  void BuildIndObjList();

  // --- indirect objects -------------------------------------------------------
  // The object with that number (the generation is not compared), or nullptr.
  TPDFIndObj* FindObj(std::int32_t ObjNum, std::int32_t GenNum) const;
  // The store's reference resolver: the decoded, decrypted value, or nullptr.
  TPDFObject* IndObjLookup(std::int32_t ObjNum, std::int32_t GenNum) override;
  std::string GetObjectSource(std::int32_t ObjNum);
  bool GetObjectDecodeError(std::int32_t ObjNum);
  std::int32_t IndObjCount() const { return static_cast<std::int32_t>(FIndObjList.size()); }
  TPDFIndObj* IndObj(std::int32_t Index) const;

  // Decryption of one object on its first use. Set when the document is
  // encrypted; returns false when the document cannot decrypt (yet), in
  // which case the object is tried again on its next use. Unset: nothing is
  // ever decrypted.
  std::function<bool(TPDFIndObj& IndObj, TPDFObject* Value)> OnDecrypt;

  std::int32_t XRefPos() const { return FXRefPos; }
  std::int32_t MaxObjNum() const { return FMaxObjNum; }
  TPDFDictionary* Trailer() const { return FTrailer; }
  bool HasXRefStream() const { return FHasXRefStream; }

  // The kept cross-reference entries, in the order received; XRefTableIndex
  // of them are used. Building the indirect objects empties the table (and
  // the number list): from then on the records and their index answer every
  // lookup.
  std::vector<TPDFXRefEntry> XRefTable;
  std::int32_t XRefTableIndex = 0;
  // Object numbers already in the table: the newest section is read first,
  // so the first entry for a number wins.
  TKPLSortedUniqueIntegerList XRefObjLoaded;
  // Offsets of the sections read (0 for a section that failed).
  std::vector<std::int64_t> XRefPosList;

  // --- loading (CorvidPDFLibraryDocumentLoad.cpp) -------------------------------
  // Version text of the header ("1.7").
  const std::string& Version() const { return FVersion; }
  // The cross-references were rebuilt by the repair scan.
  bool Repaired() const { return FRepaired; }
  bool Linearized() const { return FLinearized; }
  // Loading found no page tree root.
  bool NoPagesDict() const { return FNoPagesDict; }
  bool PDFAModePossible() const { return FPDFAModePossible; }
  std::uint32_t SourceFileSize() const { return FSourceFileSize; }
  // The catalog: the trailer's Root; a new empty catalog (a new indirect
  // object, entered as Root) when that is not a dictionary.
  TPDFDictionary* GetRootDict();
  // The page tree root, or nullptr.
  TPDFDictionary* GetPagesDict();
  // The trailer's ID array, made from the current time when missing.
  TPDFArray* GetID();
  // The page tree; nullptr until a load finds the page tree root (and
  // without a page tree factory).
  TPDFPageTreeBase* PageTree() const { return FPageTree.get(); }
  // The value of Key in Start or in the nearest /Parent that has it
  // (references followed); with Kind, the nearest value of that kind. The
  // one walk for every inherited page attribute (/Resources, /MediaBox,
  // /CropBox, /Rotate): it only reads, and a /Parent chain that loops or
  // runs deeper than any real tree ends it.
  static TPDFObject* GetPageInheritedValue(TPDFDictionary* Start, std::string_view Key,
                                           std::optional<TPDFObjectKind> Kind = std::nullopt);
  // The standard security handler of the document.
  TKPLStandardSecurity& Security() { return FSecurity; }
  // Registers Obj as a new indirect object with the next free number.
  void AddNewIndirectObject(TPDFObject* Obj, std::int32_t& ObjNum, std::int32_t& GenNum);
  // What the repair scan logged during the last load (empty without repair).
  const std::string& RepairLog() const { return FRepairLog; }

 private:
  friend class TPDFIndObj;
  // The text of an object stored in an object stream ("N G obj", CR, its
  // bytes); "N G obj CR null CR endobj" when the stream or its index is
  // unusable. Decoding counts the bytes against the stream's budget.
  std::string ObjectStreamMemberText(TPDFIndObj& Obj, bool Decoding);
  // The bytes of an object stored in an object stream, viewed in the
  // stream's decoded data (valid while the document lives); nullopt when
  // the stream or its index is unusable. Decoding counts the bytes against
  // the stream's budget.
  std::optional<std::string_view> ObjectStreamMember(TPDFIndObj& Obj, bool Decoding);
  // Start of the first occurrence of a keyword at or after From in the file,
  // or -1; answered from a list of every occurrence, made on first use, so
  // that many objects looking ahead cost one pass over the file.
  enum TKeyword { kwStream = 0, kwEndstream = 1, kwEndobj = 2 };
  std::int64_t NextKeyword(TKeyword Keyword, std::int64_t From);
  // Gives back the memory under Part of the file bytes once it has been
  // read (a mapped file reads it again if it is touched again). Only the
  // file's own bytes: text read from a copy is never passed on.
  void ReleaseSourcePart(std::string_view Part) const;
  // Counts every offset from the start of View, a part of the file bytes
  // (the junk before a late header left out).
  void SetSourceView(std::string_view View);

  // --- loading state ---
  int RunLoad(const std::u16string& Password);
  bool ReadHeader();
  bool RepairCrossReferences();
  void InstallSecurity();
  void CheckLinearization();
  void ResetAfterFailedLoad();
  // Sorts the object numbers of FIndObjList into the lookup index.
  void RebuildIndObjIndex();
  // Gives back the cross-reference table and number list.
  void ReleaseXRefTable();
  // Entries of the table the records were last built from that were in
  // use, not in an object stream, and gave offset 0.
  std::int32_t FZeroOffsetEntries = 0;
  std::string FVersion;
  bool FRepaired = false;
  bool FLinearized = false;
  bool FNoPagesDict = false;
  bool FPDFAModePossible = false;
  std::uint32_t FSourceFileSize = 0;
  std::string FRepairLog;
  mutable TKPLStandardSecurity FSecurity;
  TPDFPageTreeFactory FMakePageTree = nullptr;
  std::unique_ptr<TPDFPageTreeBase> FPageTree;

  // The file's bytes, then what the offsets count in. Declared before the
  // store, so that they outlive the streams that borrow them; bytes that
  // were replaced while the store held objects are kept until it is
  // emptied.
  std::unique_ptr<TPDFSourceBytes> FSourceBytes;
  std::vector<std::unique_ptr<TPDFSourceBytes>> FReplacedSources;
  std::string_view FSource;
  TPDFStructure FStructure;
  std::int32_t FXRefPos = -1;
  std::int32_t FMaxObjNum = 0;
  TPDFDictionary* FTrailer = nullptr;
  bool FHasXRefStream = false;
  // The records live in a deque (stable addresses, one allocation per block
  // of records rather than per record); the list orders them by offset.
  std::deque<TPDFIndObj> FIndObjStore;
  std::vector<TPDFIndObj*> FIndObjList;
  std::vector<std::int32_t> FIndObjIndex;
  std::vector<std::int32_t> FIndObjKey;
  std::vector<TPDFObjectStream*> FObjectStreams;
  // The re-serialised text of each recoded record (TPDFIndObj::Source); few
  // records ever have one, so it is kept here rather than in every record.
  std::map<const TPDFIndObj*, std::string> FRecodedSources;
  // Records decoded during the open page lifetime, and the record count and
  // highest number when it opened (records made for its new objects follow).
  std::vector<TPDFIndObj*> FPageRecords;
  std::size_t FPageFirstNewRecord = 0;
  std::int32_t FPageMaxObjNum = 0;
  int FDecodeNesting = 0;
  bool FKeywordsListed[3] = {false, false, false};
  std::vector<std::int64_t> FKeywordList[3];

  int FDecodeMode;
  int FPage = 0;
  std::map<std::string, std::string> FInfo;
};
