// CMaps: character codes to CIDs (the encoding CMap of a Type0 font) or to
// Unicode (a ToUnicode CMap).
//
// - TCorvidPDFLibraryCMap: one parsed CMap. Owned by whoever parsed it (the
//   CMap registry, or a font record for its ToUnicode map). Immutable after
//   parsing except for the registry setting its use-CMap id.
// - TCorvidPDFLibraryCMapParser: reads PostScript CMap / ToUnicode text.
// - TKPLCMapRegistry: the CMaps a font collection has loaded (owned), with
//   the predefined CMaps compiled into the program (resources 11001..11165).
// - ParseDisplayCMap / MergeDisplayRanges: the quick keyword scan of a
//   ToUnicode text that fills a font's per-code Unicode strings.
//
// In a ToUnicode map a later mapping of a code replaces an earlier one (TeX's
// T2A fonts map 0x69 to Latin i in a range, then to Cyrillic i in a later
// bfchar); CID lookups keep "the first range in file order wins". Both answer
// through TKPLRangeIndex, a sorted interval index, instead of a scan. Nothing
// after "endcmap" is read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TKPLBuffer;

// ---------------------------------------------------------------------------
// TKPLRangeIndex: answers "which of these ranges, added in order, is the
// first (or, with SetLastWins, the last) to contain x" in O(log n) after an
// O(n log n) build, with memory linear in the number of ranges (however
// large or nested they are).
class TKPLRangeIndex {
 public:
  // Drops the ranges; the winning rule stays.
  void Clear();
  // The range added last, not first, answers for a value several contain.
  void SetLastWins(bool Value) {
    FLastWins = Value;
    FBuilt = false;
  }
  bool LastWins() const { return FLastWins; }
  // Ranges are numbered by the order they are added, from 0. A range with
  // Last < First is kept (it takes a number) but contains nothing.
  void Add(std::uint64_t First, std::uint64_t Last);
  std::int32_t Count() const { return static_cast<std::int32_t>(FRanges.size()); }
  // Number of the winning range containing X, or -1. Builds the index on
  // the first call after an Add.
  std::int32_t Find(std::uint64_t X) const;
  // The range containing X that wins next after range After (a higher
  // number, or with last-wins a lower one), or -1 (a linear scan: only
  // needed when a caller rejects the winner).
  std::int32_t FindAfter(std::int32_t After, std::uint64_t X) const;

 private:
  void Build() const;
  struct TRange {
    std::uint64_t First, Last;
  };
  std::vector<TRange> FRanges;
  // Elementary segments: FSegStart ascending; segment k covers
  // [FSegStart[k], FSegStart[k+1]) and its first containing range is
  // FSegFirst[k] (-1 for none).
  mutable std::vector<std::uint64_t> FSegStart;
  mutable std::vector<std::int32_t> FSegFirst;
  mutable bool FBuilt = true;
  bool FLastWins = false;
};

// ---------------------------------------------------------------------------
struct TCorvidPDFLibraryCMapRange {
  std::uint32_t StartCode = 0;
  std::uint32_t EndCode = 0;
  // CID ranges: word 0 = first CID. BF ranges: up to four UTF-16 units, the
  // unused ones 0.
  std::array<std::uint16_t, 4> Value{};
};

// An explicit code-to-bytes mapping, used only when fonts are written; text
// decoding neither fills nor reads these.
struct TCorvidPDFLibraryCMapSection {
  std::uint32_t Code = 0;
  std::string Bytes;
};

enum TPDFCorvidPDFLibraryCMapType { cmapToCode, cmapToUnicode, cmapGIDToCID };

// Four UTF-16 units out of a lookup.
using TKPLCMapUnits = std::array<std::uint16_t, 4>;

// A range destination that is one surrogate pair (High, Low) stands for one
// character outside the BMP; the codes of the range step that character, not
// each unit (a math italic range <D835DC34> stepped by five must give
// U+1D439, not U+1E839). Writes the stepped pair and returns true when High
// and Low are a pair and the stepped character is still Unicode; false
// otherwise (the caller then steps units as for any other destination).
bool StepSurrogatePair(std::uint32_t High, std::uint32_t Low, std::uint32_t Delta,
                       std::uint16_t& OutHigh, std::uint16_t& OutLow);

class TCorvidPDFLibraryCMap {
 public:
  TCorvidPDFLibraryCMap() { FBFIndex.SetLastWins(true); }

  // CodeSize is not kept; code-space ranges are recorded only.
  void AddCodespaceRange(std::uint32_t StartCode, std::uint32_t EndCode, std::int32_t CodeSize);
  // A CID range whose first CID is Ch.
  void AddCIDRange(std::uint32_t StartCode, std::uint32_t EndCode, std::uint16_t Ch);
  // A Unicode range whose destination is S; its first four units are kept.
  void AddBFRange(std::uint32_t StartCode, std::uint32_t EndCode, std::u16string_view S);
  void SetIdentityMapping() { FIdentityMapping = true; }

  // Maps Code; Codes receives up to four units (the rest 0). Returns the
  // number of units written (> 0) or -1 when the code is not mapped.
  std::int32_t GetValue(std::uint32_t Code, TKPLCMapUnits& Codes) const;
  // The same result by a plain scan of the range lists (CID ranges in file
  // order, BF ranges from the last); the reference the indexed GetValue is
  // measured and tested against.
  std::int32_t GetValueByScan(std::uint32_t Code, TKPLCMapUnits& Codes) const;

  const std::vector<TCorvidPDFLibraryCMapSection>& Sections() const { return FSections; }
  const std::vector<TCorvidPDFLibraryCMapRange>& CodespaceRanges() const {
    return FCodespaceRanges;
  }
  const std::vector<TCorvidPDFLibraryCMapRange>& CIDRanges() const { return FCIDRanges; }
  const std::vector<TCorvidPDFLibraryCMapRange>& BFRanges() const { return FBFRanges; }
  const std::string& CMapName() const { return FCMapName; }
  void SetCMapName(const std::string& Value) { FCMapName = Value; }
  bool IdentityMapping() const { return FIdentityMapping; }
  TPDFCorvidPDFLibraryCMapType CMapType() const { return FCMapType; }
  void SetCMapType(TPDFCorvidPDFLibraryCMapType Value) { FCMapType = Value; }
  bool SingleByteCMap() const { return FSingleByteCMap; }
  void SetSingleByteCMap(bool Value) { FSingleByteCMap = Value; }
  std::int32_t UseCMap() const { return FUseCMap; }
  void SetUseCMap(std::int32_t Value) { FUseCMap = Value; }
  const std::string& UseCMapName() const { return FUseCMapName; }
  void SetUseCMapName(const std::string& Value) { FUseCMapName = Value; }

 private:
  // Applies BF range R to Code; returns the result count or -1.
  static std::int32_t ApplyBFRange(const TCorvidPDFLibraryCMapRange& R, std::uint32_t Code,
                                   TKPLCMapUnits& Codes);

  std::vector<TCorvidPDFLibraryCMapSection> FSections;
  std::vector<TCorvidPDFLibraryCMapRange> FCodespaceRanges;
  std::vector<TCorvidPDFLibraryCMapRange> FCIDRanges;
  std::vector<TCorvidPDFLibraryCMapRange> FBFRanges;
  std::string FCMapName;
  bool FIdentityMapping = false;
  TPDFCorvidPDFLibraryCMapType FCMapType = cmapToCode;
  bool FSingleByteCMap = false;
  std::int32_t FUseCMap = -1;
  std::string FUseCMapName;

  // Interval indexes over FCIDRanges (all of them) and over the BF ranges
  // that hold at least one non-zero unit (an all-zero range never yields a
  // unit, so it can never be the first match). FBFIndexed maps an index
  // number to its position in FBFRanges.
  TKPLRangeIndex FCIDIndex;
  TKPLRangeIndex FBFIndex;
  std::vector<std::int32_t> FBFIndexed;
};

// ---------------------------------------------------------------------------
// Reads CMap text. Only /CMapType, usecmap, the codespace/bfchar/bfrange/
// cidchar/cidrange sections and their end keywords are read; everything else
// (CIDSystemInfo, WMode, notdef sections, PostScript around it) is skipped.
//
// A bfchar or bfrange entry with a token that is neither a hex string nor a
// decimal number where one is needed (or a destination array that ends
// early) is skipped and counted in MalformedEntries; the rest of the map
// stays. Such a token in a cidchar or cidrange entry raises EKPLError (the
// caller abandons the font).
class TCorvidPDFLibraryCMapParser {
 public:
  TCorvidPDFLibraryCMapParser() = default;
  // A new CMap parsed from the rest of the buffer.
  std::unique_ptr<TCorvidPDFLibraryCMap> ParseCMap(TKPLBuffer& Buffer);
  // A new CMap parsed from Text.
  std::unique_ptr<TCorvidPDFLibraryCMap> ParseCMapText(std::string_view Text);
  // The bfchar/bfrange entries of the last parse that were skipped as
  // malformed: their 1-based numbers among all such entries in file order.
  const std::vector<std::int32_t>& MalformedEntries() const { return FMalformed; }

 private:
  std::string_view NextToken();
  void PushToken(std::string_view Token);
  std::string_view PreviousToken() const { return FTokenStack[0]; }
  void AddBFEntry(std::string_view First, std::string_view Last, std::string_view Dest);
  // The entry First..Last (codes already read) to the destination token.
  void AddBFCodes(std::uint32_t First, std::uint32_t Last, std::string_view Dest);
  void AddCIDEntry(std::string_view First, std::string_view Last, std::string_view Cid);
  void NoteSingleByte(std::string_view First);
  void ReadBFRangeArray(std::string_view First, std::string_view Last);
  void NoteMalformed() { FMalformed.push_back(FBFEntry); }

  std::string_view FText;
  std::size_t FPos = 0;
  TCorvidPDFLibraryCMap* FCMap = nullptr;
  // The last ten tokens, newest first.
  std::array<std::string_view, 10> FTokenStack{};
  std::int32_t FBFEntry = 0;  // number of the bf entry being read
  std::vector<std::int32_t> FMalformed;
};

// The CMap token at Pos, Pos moved after it; empty at the end of the text
// (white space and comments skipped; "[" and "]" alone; "<...>" and "<<...>"
// whole; other tokens up to white space, "%", "[" or "]").
std::string_view NextCMapToken(std::string_view Text, std::size_t& Pos);

// Reads a CMap code token: "<hex>" (more than 8 digits keep the low 32 bits)
// or a decimal number. Returns false for an empty or non-hex "<...>" token or
// a negative number; raises EKPLError for a token that is no number at all.
bool ParseCode(std::string_view Token, std::uint32_t& Value);

// ---------------------------------------------------------------------------
// The predefined CMaps compiled into the program: resource 11001 + index.
inline constexpr int kPredefinedCMapCount = 165;
inline constexpr int kFirstPredefinedCMapResource = 11001;
// Position of Name (exact, case-sensitive) in the predefined table, or -1.
int PredefinedCMapIndex(std::string_view Name);
std::string_view PredefinedCMapName(int Index);

// Codes a shown string splits into.
using TKestrelPDFCodeList = std::vector<std::uint16_t>;

// The CMaps of one font collection, by id (index into the list). Owns them.
class TKPLCMapRegistry {
 public:
  // Supplies the text of predefined CMap Index (named Name); returns false
  // when it is unavailable. Unset: the built-in resource.
  using TLoadPredefinedEvent =
      std::function<bool(int Index, std::string_view Name, std::string& Text)>;

  TKPLCMapRegistry() = default;
  TKPLCMapRegistry(const TKPLCMapRegistry&) = delete;
  TKPLCMapRegistry& operator=(const TKPLCMapRegistry&) = delete;

  // Id of the loaded CMap named Encoding; else loads a predefined CMap of
  // that name (and its use-CMap parent); else -1.
  std::int32_t GetCMAP(const std::string& Encoding);
  // Id of the loaded CMap named Encoding, or the id of CMapAsString parsed
  // and registered under that name. Its use-CMap is not resolved.
  std::int32_t ResourcesAddCMapFromString(const std::string& Encoding,
                                          std::string_view CMapAsString);
  // CID 0..65535 of Code through CMap CMapId (and one parent level), or -1.
  std::int32_t ResourceCMapGetValue(std::int32_t CMapId, std::uint32_t Code) const;
  // Splits Text into codes through CMap GIDToCIDMap. True when codes were
  // produced.
  bool ResourceCMapCodeSplit(std::int32_t GIDToCIDMap, std::string_view Text,
                             TKestrelPDFCodeList& CodeList) const;

  std::int32_t CMapCount() const { return static_cast<std::int32_t>(CMapList.size()); }
  // The CMap with that id, or nullptr.
  TCorvidPDFLibraryCMap* CMap(std::int32_t Id) const;
  // How many predefined CMap texts have been loaded (each is loaded once).
  int PredefinedLoads() const { return FPredefinedLoads; }

  TLoadPredefinedEvent OnLoadPredefined;

 private:
  std::int32_t GetCMAPAtDepth(const std::string& Encoding, int Depth);
  std::int32_t FindLoaded(const std::string& Name) const;

  std::vector<std::unique_ptr<TCorvidPDFLibraryCMap>> CMapList;
  std::unordered_map<std::string, std::int32_t> FByName;
  int FPredefinedLoads = 0;
};

// ---------------------------------------------------------------------------
// Quick ToUnicode scan.
struct TPDFCMapEntry {
  std::uint16_t StartCode = 0;
  std::uint16_t EndCode = 0;
  std::vector<std::int32_t> ResultCodes;
  bool operator==(const TPDFCMapEntry&) const = default;
};
using TPDFCMap = std::vector<TPDFCMapEntry>;

// Entries of a ToUnicode text, in file order, found by keyword search up to
// "endcmap"; within a section an entry is a run of tokens (two, or three
// for a range), and one with a token that is no hex string is skipped. Sets
// SingleByte (never clears it) when the code space starts with a one-byte
// code. A later entry of a code replaces an earlier one.
TPDFCMap ParseDisplayCMap(std::string_view Text, bool& SingleByte);
// The text entry Entry gives Code (StartCode <= Code <= EndCode): each unit
// stepped by Code - StartCode (16 bits), or, for a destination that is one
// surrogate pair, that character stepped.
std::u16string DisplayEntryText(const TPDFCMapEntry& Entry, std::uint32_t Code);
// For codes 0..255: each containing entry in order overwrites the code's
// string (so the last containing entry wins).
void MergeDisplayRanges(const TPDFCMap& Entries, std::array<std::u16string, 256>& Strings);
