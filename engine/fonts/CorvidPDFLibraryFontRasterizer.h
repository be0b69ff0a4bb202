// The font collection: font records of one document and the decoding of the
// strings a content stream shows with them.
//
// - TPDFFontCollection: turns a font resource (a font dictionary, or a
//   reference to one) into a font record, once per object number, and
//   answers what the content interpreter asks while it shows text: the codes
//   of a shown string, their Unicode text, widths and word-space flags.
//   Owned by the page tree (one per document). Owns its records and, through
//   its CMap registry, every CMap it has loaded. Borrows the PDF objects it
//   reads; they belong to the document's object store, which outlives it.
// - TPDFFontCollectionData: one font record. Owned by its collection; never
//   moved or freed before the collection is destroyed, so a pointer to it
//   (FoundFontData) stays valid. Owns its glyph program, its CID widths
//   and, when HasOwnCIDToGIDMap, its CIDToGIDMap; shares its ToUnicode
//   reading with the other records whose ToUnicode stream decodes to the
//   same bytes.
// - TPDFToUnicodeReading: what one ToUnicode text gives, immutable once
//   made; owned jointly by the records that use it and the collection.
// - TPDFDecodedCode: one code of a shown string, decoded.
//
// Glyph programs are read only for what text needs: the built-in encoding of
// an embedded Type 1 or CFF program, whether a TrueType program carries CFF
// data, and the FontMatrix of a Type 3 font. Glyphs are never drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "CorvidPDFLibraryMatrix.h"
#include "fonts/CorvidPDFLibraryCIDFont.h"
#include "fonts/CorvidPDFLibraryCMap.h"
#include "fonts/CorvidPDFLibraryFontConst.h"
#include "fonts/CorvidPDFLibraryType1.h"

class TPDFObject;
class TPDFDictionary;
class TPDFStream;
class TPDFIndRef;

// ---------------------------------------------------------------------------
// Glyph programs. Only the parts text extraction reads are kept.

enum TPDFRasterizerKind {
  rkType1,     // TPDFType1Rasterizer: an embedded Type 1 or CFF program
  rkTrueType,  // TPDFTrueTypeRasterizer2: an embedded TrueType program
  rkType3,     // TPDFType3Rasterizer: Type 3 glyph procedures
};

class TPDFFontRasterizer {
 public:
  explicit TPDFFontRasterizer(TPDFRasterizerKind AKind) : FKind(AKind) {}
  virtual ~TPDFFontRasterizer() = default;
  TPDFFontRasterizer(const TPDFFontRasterizer&) = delete;
  TPDFFontRasterizer& operator=(const TPDFFontRasterizer&) = delete;
  TPDFRasterizerKind Kind() const { return FKind; }

 private:
  TPDFRasterizerKind FKind;
};

// A Type 1 or CFF program; Decoder holds its built-in encoding.
class TPDFType1Rasterizer : public TPDFFontRasterizer {
 public:
  TPDFType1Rasterizer() : TPDFFontRasterizer(rkType1) {}
  TPDFType1Decoder Decoder;
};

// A TrueType program without CFF data (one with CFF data becomes a
// TPDFType1Rasterizer). Symbolic: the descriptor's /Flags has bit 3 (value 4).
class TPDFTrueTypeRasterizer2 : public TPDFFontRasterizer {
 public:
  TPDFTrueTypeRasterizer2() : TPDFFontRasterizer(rkTrueType) {}
  bool Symbolic = false;
};

// The glyph procedures of a Type 3 font: its FontMatrix (default
// 1 0 0 1 0 0) and its /CharProcs dictionary (borrowed, may be nullptr).
class TPDFType3Rasterizer : public TPDFFontRasterizer {
 public:
  TPDFType3Rasterizer() : TPDFFontRasterizer(rkType3) {}
  TPDFXForm FontMatrix;
  TPDFDictionary* CharProcs = nullptr;
};

// ---------------------------------------------------------------------------
// What a ToUnicode text gives: its full parse, the ranges of its quick scan
// with their index, and the bfchar/bfrange entries skipped as malformed. A
// document that includes pages of other documents carries one copy of a
// font, and of its ToUnicode stream, per inclusion: the collection reads
// each distinct stream once and its records share the reading.
struct TPDFToUnicodeReading {
  // Full parse; nullptr when none.
  std::unique_ptr<const TCorvidPDFLibraryCMap> Map;
  // Ranges of the quick scan, in file order, and the interval index over
  // them (entry k = range k, the last range holding a code wins).
  TPDFCMap Ranges;
  TKPLRangeIndex RangeIndex;
  // The quick scan found a code space starting with a one-byte code.
  bool SingleByte = false;
  // Numbers of the bfchar/bfrange entries the full parse skipped.
  std::vector<std::int32_t> Malformed;
};

// ---------------------------------------------------------------------------
// One font record. Widths and metrics in thousandths of text space (Type 3:
// glyph space) unless noted.
class TPDFFontCollectionData {
 public:
  TPDFFontCollectionData();
  ~TPDFFontCollectionData();
  TPDFFontCollectionData(const TPDFFontCollectionData&) = delete;
  TPDFFontCollectionData& operator=(const TPDFFontCollectionData&) = delete;

  // Object number of the font resource (of the Type0 dictionary for a
  // composite font); 0 for a direct dictionary.
  std::int32_t ObjNum = 0;
  // Advance width per single-byte code.
  TKPLPackedWidths Widths;
  // /DW2 of a CID font: DW2_w1 is the vertical advance of every glyph.
  std::int32_t DW2_v = 880;
  std::int32_t DW2_w1 = -1000;
  // /BaseFont (or the substitute name of a standard font); the text funnel
  // separates blocks by it.
  std::string FontName = "Arial";
  // Glyph program, owned; nullptr when none was read.
  std::unique_ptr<TPDFFontRasterizer> Rasterizer;
  // Glyph name per single-byte code.
  TPDFPackedNames Encoding;
  bool IsComposite = false;
  // Widths of a CID font by CID (default = /DW), owned; nullptr for a simple
  // font.
  std::unique_ptr<TKPLCIDWidths> CIDWidths;
  double Ascent = 0;
  double Descent = 0;
  TPDFFontBound Bound;
  // Unicode text per single-byte code.
  TPDFPackedWide DisplayCSW;
  // Ranges of the quick scan of the ToUnicode CMap, in file order.
  const TPDFCMap& DisplayCS2() const;
  std::int32_t FirstChar = 0;
  std::int32_t LastChar = 0;
  // The font's own CIDToGIDMap (owned, HasOwnCIDToGIDMap) or a shared CID
  // collection table (borrowed); nullptr when none.
  const TKPLWordPairList* CIDToGIDMap = nullptr;
  bool HasOwnCIDToGIDMap = false;
  // The Type0 encoding CMap was an embedded stream.
  bool EncodingBuiltIn = false;
  // Id, in the collection's CMap registry, of the Type0 encoding CMap; -1
  // when none.
  std::int32_t GIDToCIDMap = -1;
  // Full parse of the ToUnicode CMap, shared (part of the ToUnicode
  // reading); nullptr when none.
  std::shared_ptr<const TCorvidPDFLibraryCMap> ToUnicodeMap;
  // One-byte codes in the encoding CMap or the ToUnicode code space: code 32
  // is then a word space in a composite font.
  bool SingleByteCMap = false;
  // Name of the Type0 encoding CMap (or of a /CIDToGIDMap name).
  std::string CIDEncoding;
  // "Registry-Ordering-Supplement" of the CID font, empty when absent.
  std::string CIDSystemInfo;
  // Unicode from the standard-glyph-order table.
  bool AdobeGIDType0 = false;
  TPDFEncodingVector Enc = peStandard;
  std::string Panose;
  // A font program stream is present (FontFile, FontFile2 or FontFile3).
  bool Embedded = false;
  // /BaseFont is longer than 7 characters and its 7th character is "+".
  bool Subsetted = false;
  // /Subtype of the analysed dictionary (of the descendant for a Type0 font).
  std::string SubType;

  // The font writes vertically: CIDEncoding ends with "-V".
  bool IsVertical() const;
  // A Type 3 font (its glyph program is a Type 3 program).
  bool IsType3() const;
  // The Type 3 FontMatrix; the identity for other fonts.
  TPDFXForm FontMatrix() const;
  // Width of CID `Cid` from CIDWidths, first entry wins, then the default;
  // false (and Width untouched) when there is no CIDWidths.
  bool FindCIDWidth(std::int64_t Cid, std::int32_t& Width) const;

 private:
  // Storage of an own CIDToGIDMap (CIDToGIDMap then points here).
  std::unique_ptr<TKPLWordPairList> FOwnCIDToGIDMap;
  // The ToUnicode reading DisplayCS2 and its index come from; nullptr when
  // the font has no ToUnicode entry.
  std::shared_ptr<const TPDFToUnicodeReading> FToUnicode;
  // The CID-to-Unicode table of the font's CID collection (Adobe Japan1,
  // GB1, Korea1 or CNS1), shared and borrowed; nullptr for other
  // collections. It gives the text of a CID that no ToUnicode map names.
  const TKPLWordPairList* FCollectionTable = nullptr;
  friend class TPDFFontCollection;
};

// One code of a shown string, decoded.
struct TPDFDecodedCode {
  // The code as read from the string.
  std::uint32_t Code = 0;
  // The code after CMap mapping (the CID for a composite font without
  // ToUnicode map); equal to Code for simple fonts.
  std::uint32_t CharCode = 0;
  // Unicode text; may be empty; at most four units from a ToUnicode map.
  std::u16string Text;
  // Thousandths of text space; for Type 3 fonts glyph space.
  double Width = 0;
  // Always true for simple fonts; for composite fonts true when the width
  // came from CIDWidths, false for the 1000 fallback.
  bool WidthFound = false;
  // Code 32 of a simple font, or of a composite font with SingleByteCMap.
  bool WordSpace = false;
};

// ---------------------------------------------------------------------------
// Called just before and just after a stream of a font is decoded, when the
// stream came through a reference (Ref is that reference).
using TPDFFontStreamEvent = std::function<void(TPDFStream* Stream, TPDFIndRef* Ref)>;

class TPDFFontCollection {
 public:
  TPDFFontCollection();
  ~TPDFFontCollection();
  TPDFFontCollection(const TPDFFontCollection&) = delete;
  TPDFFontCollection& operator=(const TPDFFontCollection&) = delete;

  // --- selecting the current font -------------------------------------------
  // Selects the record of the font Ref points to, analysing it on first use.
  // A conversion failure while the font is analysed raises EKPLError and
  // leaves FoundFontData unchanged (the content interpreter's recovery point
  // catches it); the same font fails the same way at every later call.
  void GetFontData(TPDFIndRef* Ref);
  // Selects the record of a font dictionary given directly in resources.
  // The same dictionary object always gives the same record (analysed once);
  // Dict must belong to the document's object store. Failures as above.
  void GetFontDataFromDict(TPDFDictionary* Dict);
  // Selects the cached record of ObjNum; unchanged when there is none.
  void FastGetFontData(std::int32_t ObjNum);
  // Drops what refers to objects of the page lifetime about to end (direct
  // dictionaries analysed, Type 3 glyph procedures); the records stay.
  void ForgetPageObjects();
  // Builds the record(s) of one font and appends them (ParentDict: the Type0
  // dictionary when its descendant is analysed). Raises EKPLError on a
  // conversion failure; GetFontData and GetFontDataFromDict then drop the
  // records it appended.
  void AnalyseFont(TPDFObject* RefOrDict, TPDFDictionary* ParentDict);

  // --- decoding with the current record ---------------------------------------
  // Splits a shown string of the current composite font into codes.
  void GetCodeList(std::string_view Text, TKestrelPDFCodeList& CodeList) const;
  // Unicode text the current record gives a code without its ToUnicode map.
  std::u16string GetWideMap(std::uint32_t CharCode) const;
  // The codes of one shown string with their text, width and word-space
  // flag. Codes is cleared first (its storage is reused). Nothing when there
  // is no current record.
  void DecodeShownText(std::string_view Text, std::vector<TPDFDecodedCode>& Codes) const;
  std::vector<TPDFDecodedCode> DecodeShownText(std::string_view Text) const;

  // --- objects ----------------------------------------------------------------
  // Obj resolved through OnFindObject when set, else through the
  // references' own store (ResolveFontValue: a bounded chain of references
  // followed); any other object is returned as it is. nullptr stays nullptr.
  TPDFObject* ResolveObject(TPDFObject* Obj) const { return ResolveFontValue(Obj, FOnFindObject); }

  // --- CMaps ------------------------------------------------------------------
  std::int32_t GetCMAP(const std::string& Encoding);
  std::int32_t ResourcesAddCMapFromString(const std::string& Encoding,
                                          std::string_view CMapAsString);
  // Decodes FS (with the events around it when it came through Ref).
  std::int32_t ResourcesAddCMapFromStream(const std::string& Encoding, TPDFStream* FS,
                                          TPDFIndRef* Ref = nullptr);
  std::int32_t ResourceCMapGetValue(std::int32_t CMapId, std::uint32_t Code) const;
  bool ResourceCMapCodeSplit(std::int32_t GIDToCIDMap, std::string_view Text,
                             TKestrelPDFCodeList& CodeList) const;
  TKPLCMapRegistry& CMaps() { return FCMaps; }
  const TKPLCMapRegistry& CMaps() const { return FCMaps; }
  std::int32_t CMapCount() const { return FCMaps.CMapCount(); }

  // --- records and properties --------------------------------------------------
  TPDFFontCollectionData* FoundFontData() const { return FFoundFontData; }
  void SetFoundFontData(TPDFFontCollectionData* Value) { FFoundFontData = Value; }
  std::int32_t FontCount() const { return static_cast<std::int32_t>(FFontData.size()); }
  TPDFFontCollectionData* FontData(std::int32_t Index) const;
  // Index in FFontData of the cached record of ObjNum, or -1 (binary search).
  std::int32_t FindObjNum(std::int32_t ObjNum) const;

  bool InstallFonts() const { return FInstallFonts; }
  void SetInstallFonts(bool Value) { FInstallFonts = Value; }
  bool UsingTextFunnel() const { return FUsingTextFunnel; }
  void SetUsingTextFunnel(bool Value) { FUsingTextFunnel = Value; }
  bool DirectFonts() const { return FDirectFonts; }
  void SetDirectFonts(bool Value) { FDirectFonts = Value; }

  // Resolves the references of the fonts (borrowed). Unset: a reference's
  // own target is used.
  TPDFObjectResolver* OnFindObject() const { return FOnFindObject; }
  void SetOnFindObject(TPDFObjectResolver* Value) { FOnFindObject = Value; }
  TPDFFontStreamEvent OnDecrypt;
  TPDFFontStreamEvent OnEncrypt;

 private:
  struct TAnalysis;
  // AnalyseFont of a font resource; drops what it appended and raises again
  // on a conversion failure. True when a record was appended.
  bool AnalyseGuarded(TPDFObject* RefOrDict);
  void AnalyseType1(TPDFDictionary* Dict, TPDFDictionary* Descriptor, TAnalysis& A);
  void AnalyseTrueType(TPDFDictionary* Descriptor, TAnalysis& A);
  // The collection table and CMap id chosen from the CMap name.
  void ApplyCodePage(TAnalysis& A);
  void ReadFontMatrix(TPDFObject* Obj, TPDFXForm& Matrix) const;
  // The glyph names the standard-font width tables are searched with.
  static TPDFCharsetNames StandardWidthNames(const TAnalysis& A);
  // Adds the records appended since the last call to the object-number map.
  void UpdateObjNumMap();
  // Maps ObjNum to record Index (-1: analysed, no record); keeps the first.
  void MapObjNum(std::int32_t ObjNum, std::int32_t Index);
  // Decoded data (at most MaxBytes) of Obj when it resolves to a stream,
  // with the events around it when Obj is a reference. With Enough, Data
  // may be only the beginning of the data, for which Enough answered true.
  bool DecodeFontStream(TPDFObject* Obj, std::string& Data, std::size_t MaxBytes,
                        const std::function<bool(std::string_view)>& Enough = {});
  // The reading of a ToUnicode text: Text is a stream's decoded data when
  // FromStream (read once per distinct text, then shared), else the name
  // the entry gave (Composite: an identity map).
  std::shared_ptr<const TPDFToUnicodeReading> ReadToUnicode(const std::string& Text,
                                                            bool FromStream, bool Composite);

  std::vector<std::int32_t> FMapObjNum;
  std::vector<std::int32_t> FMapIndex;
  std::vector<std::unique_ptr<TPDFFontCollectionData>> FFontData;
  std::size_t FMappedCount = 0;
  // Direct font dictionaries already analysed, by identity.
  std::unordered_map<const TPDFDictionary*, std::int32_t> FDirectIndex;
  // Fonts whose analysis failed (object numbers / direct dictionaries).
  std::unordered_set<std::int32_t> FFailedObjNums;
  std::unordered_set<const TPDFDictionary*> FFailedDicts;
  TPDFFontCollectionData* FFoundFontData = nullptr;
  bool FInstallFonts = false;
  bool FUsingTextFunnel = false;
  bool FDirectFonts = false;
  TKestrelPDFCodeList mutable FCodeScratch;
  TPDFObjectResolver* FOnFindObject = nullptr;
  TKPLCMapRegistry FCMaps;
  // ToUnicode readings of streams, by the SHA-256 digest of the decoded text.
  std::unordered_map<std::string, std::shared_ptr<const TPDFToUnicodeReading>> FToUnicodeByDigest;
};
