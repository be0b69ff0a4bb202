// The font collection: analysis of font dictionaries into records, the
// record cache, and the decoding of shown strings.
#include "fonts/CorvidPDFLibraryFontRasterizer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "CorvidPDFLibraryCommon.h"
#include "CorvidPDFLibraryDiagnostics.h"
#include "fonts/CorvidPDFLibraryTrueTypeParser.h"
#include "reading/CorvidPDFLibraryDigest.h"
#include "reading/CorvidPDFLibraryStreamDecode.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

// The names the standard fonts 1..14 are reported under when their glyphs
// would come from a substitute system font; the text funnel tells blocks
// apart by these names.
constexpr const char* kStandardSubstituteNames[15] = {
    "",
    "CourierNew",
    "CourierNew,Bold",
    "CourierNew,BoldItalic",
    "CourierNew,Italic",
    "Arial",
    "Arial,Bold",
    "Arial,BoldItalic",
    "Arial,Italic",
    "TimesNewRoman",
    "TimesNewRoman,Bold",
    "TimesNewRoman,Italic",
    "TimesNewRoman,BoldItalic",
    "Symbol",
    "CRVDingbats",
};

// StandardFontIndex of the Symbol font.
constexpr int kSymbolStandardIndex = 13;
// Descriptor /Flags bit 3: the font uses symbols outside the Latin set.
constexpr std::int32_t kSymbolicFlag = 4;
// A program whose first bytes hold this marker is a Type 1 program even when
// it arrives as /FontFile2.
constexpr std::string_view kType1Marker = "!PS-AdobeFont";
constexpr std::size_t kType1MarkerWindow = 100;

bool EndsWith(std::string_view Text, std::string_view Tail) {
  return Text.size() >= Tail.size() && Text.substr(Text.size() - Tail.size()) == Tail;
}

bool IsCIDFontType(const std::string& SubType) {
  return SubType == "CIDFontType0" || SubType == "CIDFontType2";
}

TPDFEncodingVector BaseEncodingOfName(const std::string& Name, TPDFEncodingVector Current) {
  if (Name == "StandardEncoding") return peStandard;
  if (Name == "WinAnsiEncoding") return peWinAnsi;
  if (Name == "MacRomanEncoding") return peMacRoman;
  if (Name == "PDFDocEncoding") return pePDFDoc;
  if (Name == "MacExpertEncoding") return peMacExpertEncoding;
  return Current;
}

std::int32_t IntegerOf(TPDFObject* Obj, std::int32_t Default) {
  TPDFNumeric* n = Obj != nullptr ? Obj->AsNumericObj() : nullptr;
  return n != nullptr ? n->AsInteger() : Default;
}

// The text of every single-byte code: its glyph name's (for a Symbol or
// ZapfDingbats font read through its own encoding, SymbolicIndex 13 or 14,
// through that font's names), then the ranges of the ToUnicode quick scan
// (Ranges, may be nullptr) over it.
TPDFPackedWide DisplayTexts(const TPDFCharsetNames& Names, const TPDFCMap* Ranges,
                            int SymbolicIndex) {
  TPDFCharsetWide texts;
  if (SymbolicIndex != 0)
    SymbolicNamesToUnicode(SymbolicIndex, Names, texts);
  else
    NamesToUnicode(Names, texts);
  if (Ranges != nullptr) MergeDisplayRanges(*Ranges, texts);
  return TPDFPackedWide(texts);
}

}  // namespace

// ===========================================================================
// TPDFFontCollectionData

TPDFFontCollectionData::TPDFFontCollectionData() = default;
TPDFFontCollectionData::~TPDFFontCollectionData() = default;

const TPDFCMap& TPDFFontCollectionData::DisplayCS2() const {
  static const TPDFCMap kNone;
  return FToUnicode ? FToUnicode->Ranges : kNone;
}

bool TPDFFontCollectionData::IsVertical() const { return EndsWith(CIDEncoding, "-V"); }

bool TPDFFontCollectionData::IsType3() const { return Rasterizer && Rasterizer->Kind() == rkType3; }

TPDFXForm TPDFFontCollectionData::FontMatrix() const {
  if (IsType3()) return static_cast<const TPDFType3Rasterizer*>(Rasterizer.get())->FontMatrix;
  return TPDFXForm{};
}

bool TPDFFontCollectionData::FindCIDWidth(std::int64_t Cid, std::int32_t& Width) const {
  if (!CIDWidths) return false;
  if (!CIDWidths->Find(Cid, Width)) Width = CIDWidths->DefaultWidth();
  return true;
}

// ===========================================================================
// Analysis working values: what a font dictionary says, before it becomes a
// record (or completes the record of its descendant).
struct TPDFFontCollection::TAnalysis {
  TPDFEncodingVector BaseEncoding = peStandard;
  TPDFCharsetNames Names;
  std::string FontName = "Arial";
  std::unique_ptr<TPDFFontRasterizer> Rasterizer;
  TPDFArray* Differences = nullptr;
  TPDFArray* DeferredDifferences = nullptr;
  std::int32_t Flags = 0;
  double Ascent = 0;
  double Descent = 0;
  TPDFFontBound Bound;
  std::int32_t DW = 1000;
  std::int32_t DW2_v = 880;
  std::int32_t DW2_w1 = -1000;
  std::int32_t CMapId = -1;
  const TKPLWordPairList* CIDToGIDMap = nullptr;
  std::unique_ptr<TKPLWordPairList> OwnCIDToGIDMap;
  double MissingWidth = 0;
  std::int32_t FirstChar = 0;
  std::int32_t LastChar = 0;
  TPDFCharsetWidths Widths{};
  std::unique_ptr<TKPLCIDWidths> CIDWidths;
  bool Embedded = false;
  bool Subsetted = false;
  bool EncodingBuiltIn = false;
  bool AdobeGIDType0 = false;
  // A symbolic TrueType program: ToUnicode is read as for a composite font.
  bool CompositeToUnicode = false;
  bool HaveEncodingName = false;
  std::string CMapName;
  std::string CIDSystemInfo;
  std::string Panose;
  std::string SubType;
  int StandardIndex = 0;
  // 13 (Symbol) or 14 (ZapfDingbats) for a font of that name read through
  // the font's own encoding: not embedded, no encoding name.
  int SymbolicIndex = 0;

  TAnalysis() { FillEncodingNames(peStandard, Names); }
};

// ===========================================================================
// TPDFFontCollection

TPDFFontCollection::TPDFFontCollection() = default;

TPDFFontCollection::~TPDFFontCollection() = default;

bool TPDFFontCollection::DecodeFontStream(TPDFObject* Obj, std::string& Data, std::size_t MaxBytes,
                                          const std::function<bool(std::string_view)>& Enough) {
  TPDFObject* target = ResolveObject(Obj);
  TPDFStream* stream = target != nullptr ? target->AsStreamObj() : nullptr;
  if (stream == nullptr) return false;
  TPDFIndRef* ref = Obj->IsIndRef() ? Obj->AsIndRefObj() : nullptr;
  if (ref != nullptr && OnDecrypt) OnDecrypt(stream, ref);
  Data = Enough ? kpl_filters::DecodeStreamDataUntil(*stream, Enough, MaxBytes)
                : kpl_filters::DecodeStreamData(*stream, nullptr, MaxBytes);
  if (ref != nullptr && OnEncrypt) OnEncrypt(stream, ref);
  return true;
}

TPDFFontCollectionData* TPDFFontCollection::FontData(std::int32_t Index) const {
  if (Index < 0 || Index >= FontCount()) return nullptr;
  return FFontData[static_cast<std::size_t>(Index)].get();
}

std::int32_t TPDFFontCollection::FindObjNum(std::int32_t ObjNum) const {
  auto it = std::lower_bound(FMapObjNum.begin(), FMapObjNum.end(), ObjNum);
  if (it == FMapObjNum.end() || *it != ObjNum) return -1;
  return FMapIndex[static_cast<std::size_t>(it - FMapObjNum.begin())];
}

void TPDFFontCollection::MapObjNum(std::int32_t ObjNum, std::int32_t Index) {
  auto it = std::lower_bound(FMapObjNum.begin(), FMapObjNum.end(), ObjNum);
  if (it != FMapObjNum.end() && *it == ObjNum) return;
  const auto at = it - FMapObjNum.begin();
  FMapObjNum.insert(it, ObjNum);
  FMapIndex.insert(FMapIndex.begin() + at, Index);
}

void TPDFFontCollection::UpdateObjNumMap() {
  // Direct dictionaries (ObjNum 0) are cached by identity instead.
  for (; FMappedCount < FFontData.size(); ++FMappedCount) {
    const std::int32_t objNum = FFontData[FMappedCount]->ObjNum;
    if (objNum != 0) MapObjNum(objNum, static_cast<std::int32_t>(FMappedCount));
  }
}

// Runs one analysis; on a conversion failure drops the records it appended
// (nothing refers to them yet) and raises the failure again.
bool TPDFFontCollection::AnalyseGuarded(TPDFObject* RefOrDict) {
  const std::size_t before = FFontData.size();
  try {
    AnalyseFont(RefOrDict, nullptr);
  } catch (const EKPLError&) {
    FFontData.resize(before);
    FMappedCount = std::min(FMappedCount, before);
    throw;
  }
  return FFontData.size() > before;
}

void TPDFFontCollection::GetFontData(TPDFIndRef* Ref) {
  if (Ref == nullptr) return;
  const std::int32_t objNum = Ref->ObjNum;
  auto it = std::lower_bound(FMapObjNum.begin(), FMapObjNum.end(), objNum);
  if (it != FMapObjNum.end() && *it == objNum) {
    const std::int32_t index = FMapIndex[static_cast<std::size_t>(it - FMapObjNum.begin())];
    if (index >= 0) FFoundFontData = FontData(index);
    return;
  }
  // A font whose analysis failed fails the same way again, without being
  // analysed (and growing the record list) at every Tf.
  if (FFailedObjNums.count(objNum) != 0)
    throw EKPLError("font object " + std::to_string(objNum) + " cannot be analysed");
  bool added = false;
  try {
    added = AnalyseGuarded(Ref);
  } catch (const EKPLError&) {
    FFailedObjNums.insert(objNum);
    throw;
  }
  if (!added) {
    // A Type0 font without a usable descendant makes no record; remember
    // that, so it is not analysed again, and keep the current font.
    PDFWarnLazy(
        [&] {
          return "font (" + std::to_string(objNum) + " " + std::to_string(Ref->GenNum) +
                 " R): no usable descendant font, the font before it stays";
        },
        objNum);
    MapObjNum(objNum, -1);
    return;
  }
  FFontData.back()->ObjNum = objNum;
  UpdateObjNumMap();
  FFoundFontData = FFontData.back().get();
}

void TPDFFontCollection::GetFontDataFromDict(TPDFDictionary* Dict) {
  if (Dict == nullptr) return;
  // Fixes unbounded growth: a page selecting one direct font dictionary a
  // million times used to add a record per Tf. The same parsed dictionary
  // always analyses to the same record, so it is analysed once.
  auto known = FDirectIndex.find(Dict);
  if (known != FDirectIndex.end()) {
    if (known->second >= 0) FFoundFontData = FontData(known->second);
    return;
  }
  if (FFailedDicts.count(Dict) != 0) throw EKPLError("direct font dictionary cannot be analysed");
  bool added = false;
  try {
    added = AnalyseGuarded(Dict);
  } catch (const EKPLError&) {
    FFailedDicts.insert(Dict);
    throw;
  }
  if (!added) {
    PDFWarn("direct font: no usable descendant font, the font before it stays");
    FDirectIndex.emplace(Dict, -1);
    return;
  }
  // The record of a direct Type0 dictionary was made from its descendant,
  // which may be a reference; the record still stands for the direct
  // dictionary and must not be found by that reference's number.
  FFontData.back()->ObjNum = 0;
  FDirectIndex.emplace(Dict, FontCount() - 1);
  FFoundFontData = FFontData.back().get();
}

void TPDFFontCollection::FastGetFontData(std::int32_t ObjNum) {
  const std::int32_t index = FindObjNum(ObjNum);
  if (index >= 0) FFoundFontData = FontData(index);
}

void TPDFFontCollection::ForgetPageObjects() {
  // A direct dictionary is known by its address, which a later page's
  // object may take: its next page analyses it again.
  std::erase_if(FDirectIndex, [](const auto& e) { return e.first->PageScoped(); });
  std::erase_if(FFailedDicts, [](const TPDFDictionary* d) { return d->PageScoped(); });
  for (const auto& record : FFontData) {
    if (record == nullptr || record->Rasterizer == nullptr ||
        record->Rasterizer->Kind() != rkType3)
      continue;
    auto* type3 = static_cast<TPDFType3Rasterizer*>(record->Rasterizer.get());
    if (type3->CharProcs != nullptr && type3->CharProcs->PageScoped()) type3->CharProcs = nullptr;
  }
}

void TPDFFontCollection::AnalyseFont(TPDFObject* RefOrDict, TPDFDictionary* ParentDict) {
  TAnalysis a;
  TPDFObject* resolved = ResolveObject(RefOrDict);
  TPDFDictionary* dict = resolved != nullptr ? resolved->AsDictionaryObj() : nullptr;
  std::size_t descendantRecord = FFontData.size();
  bool descendantAdded = false;
  auto key = [this](TPDFDictionary* D, std::string_view Key) -> TPDFObject* {
    return D != nullptr ? ResolveObject(D->FindValueByKeyName(Key, false)) : nullptr;
  };
  auto asDict = [](TPDFObject* O) { return O != nullptr ? O->AsDictionaryObj() : nullptr; };
  auto asName = [](TPDFObject* O) { return O != nullptr ? O->AsNameObj() : nullptr; };

  if (dict != nullptr) {
    // 1. Missing width.
    TPDFDictionary* descriptor = asDict(key(dict, "FontDescriptor"));
    if (descriptor != nullptr) a.MissingWidth = ReadMissingWidth(descriptor, FOnFindObject);
    a.Widths.fill(a.MissingWidth);

    // 2. Base font.
    TPDFName* baseFont = asName(key(dict, "BaseFont"));
    if (baseFont != nullptr) {
      a.FontName = baseFont->Name();
      a.Subsetted = a.FontName.size() > 7 && a.FontName[6] == '+';
    }

    // 3. Encoding.
    TPDFObject* encoding = key(dict, "Encoding");
    if (TPDFName* n = asName(encoding)) {
      a.HaveEncodingName = true;
      a.BaseEncoding = BaseEncodingOfName(n->Name(), a.BaseEncoding);
    } else if (TPDFDictionary* d = asDict(encoding)) {
      if (TPDFName* base = asName(key(d, "BaseEncoding"))) {
        a.HaveEncodingName = true;
        a.BaseEncoding = BaseEncodingOfName(base->Name(), a.BaseEncoding);
      }
      TPDFObject* diff = key(d, "Differences");
      a.Differences = diff != nullptr ? diff->AsArrayObj() : nullptr;
    }
    FillEncodingNames(a.BaseEncoding, a.Names);

    // 4. The font dictionary's own box (Type 3 fonts).
    ReadFontBBox(dict->FindValueByKeyName("FontBBox", false), FOnFindObject, a.Bound);

    // 5. Subtype, and what a CID font takes from its Type0 parent.
    if (TPDFName* subtype = asName(key(dict, "Subtype"))) a.SubType = subtype->Name();
    if (IsCIDFontType(a.SubType)) {
      a.CIDSystemInfo =
          ReadCIDSystemInfo(dict->FindValueByKeyName("CIDSystemInfo", false), FOnFindObject);
      if (ParentDict != nullptr) {
        TPDFObject* rawEncoding = ParentDict->FindValueByKeyName("Encoding", false);
        TPDFObject* parentEncoding = ResolveObject(rawEncoding);
        if (TPDFName* n = asName(parentEncoding)) {
          a.CMapName = n->Name();
        } else if (parentEncoding != nullptr && parentEncoding->IsStream()) {
          std::string text;
          DecodeFontStream(rawEncoding, text, kpl_limits::kMaxFontCMapBytes);
          TPDFDictionary* streamDict = parentEncoding->AsStreamObj()->Dictionary();
          if (TPDFName* cmapName = asName(key(streamDict, "CMapName")))
            a.CMapName = cmapName->Name();
          if (!a.CMapName.empty()) {
            a.CMapId = FCMaps.ResourcesAddCMapFromString(a.CMapName, text);
            a.EncodingBuiltIn = true;
          }
        }
      }
      if (!a.CMapName.empty()) a.CMapId = FCMaps.GetCMAP(a.CMapName);
      if (TPDFDictionary* style = asDict(key(descriptor, "Style"))) {
        TPDFObject* panose = key(style, "Panose");
        if (panose != nullptr && panose->IsString()) a.Panose = panose->AsStringObj()->AsString();
      }
      if (ParentDict != nullptr) {
        TPDFObject* desc = key(ParentDict, "DescendantFonts");
        TPDFArray* list = desc != nullptr ? desc->AsArrayObj() : nullptr;
        if (list != nullptr && list->Count() == 1) {
          if (TPDFDictionary* d = asDict(ResolveObject(list->GetItem(0))))
            a.DW = IntegerOf(key(d, "DW"), 1000);
        }
      }
    }

    // 6. Glyph program by subtype.
    if (a.SubType == "Type1" || a.SubType == "MMType1" || a.SubType == "CIDFontType0") {
      AnalyseType1(dict, descriptor, a);
    } else if (a.SubType == "TrueType" || a.SubType == "CIDFontType2") {
      AnalyseTrueType(descriptor, a);
    } else if (a.SubType == "Type3") {
      if (FInstallFonts) {
        auto type3 = std::make_unique<TPDFType3Rasterizer>();
        ReadFontMatrix(key(dict, "FontMatrix"), type3->FontMatrix);
        type3->CharProcs = asDict(key(dict, "CharProcs"));
        a.Rasterizer = std::move(type3);
      }
    } else if (a.SubType == "Type0") {
      // A descendant is a CID font; a Type0 dictionary met as a descendant
      // (itself, or a chain back to it) is not followed, so the recursion
      // ends at one level and such a font makes no record.
      TPDFObject* desc = key(dict, "DescendantFonts");
      TPDFArray* list = desc != nullptr ? desc->AsArrayObj() : nullptr;
      if (list != nullptr && list->Count() == 1 && ParentDict == nullptr) {
        descendantRecord = FFontData.size();
        AnalyseFont(list->GetItem(0), dict);
        descendantAdded = FFontData.size() > descendantRecord;
      }
    }

    // 7. A substitute system font would be chosen here; none is installed,
    // so nothing changes.

    // 7b. Symbol and ZapfDingbats without an encoding name read their codes
    // through their own encodings (αβγ came out abg, ✓✔ as 34).
    if (!a.Embedded && !a.HaveEncodingName &&
        (a.SubType == "Type1" || a.SubType == "MMType1" || a.SubType == "TrueType")) {
      const int index = StandardFontIndex(baseFont != nullptr ? baseFont->Name() : "");
      if (index == 13 || index == 14) {
        a.SymbolicIndex = index;
        // The standard Symbol font already holds its codes' "U+" names.
        if (a.StandardIndex != 13) FillBuiltInSymbolicNames(index, a.Names);
      }
    }

    // 8. Differences and standard widths.
    if (a.Differences != nullptr) ApplyDifferences(a.Names, a.Differences);
    if (a.StandardIndex >= 1 && a.StandardIndex <= 14)
      SetStandardWidths(a.StandardIndex, StandardWidthNames(a), a.Widths);

    // 9. Widths.
    if (!IsCIDFontType(a.SubType)) {
      ReadSimpleFontWidths(dict, a.MissingWidth, FOnFindObject, a.Widths, a.FirstChar, a.LastChar);
    } else {
      if (a.SubType == "CIDFontType0" && a.FontName.rfind("HeiseiKakuGo-W5", 0) == 0) {
        a.CIDWidths = BuildHeiseiKakuGoW5Widths(a.DW);
      } else {
        TPDFObject* w = key(dict, "W");
        a.CIDWidths =
            BuildCIDWidths(w != nullptr ? w->AsArrayObj() : nullptr, a.DW, 1.0, FOnFindObject);
      }
      ReadDW2(dict, a.DW2_v, a.DW2_w1, FOnFindObject);
      if (a.SubType == "CIDFontType2") {
        TPDFObject* rawMap = dict->FindValueByKeyName("CIDToGIDMap", false);
        TPDFObject* map = ResolveObject(rawMap);
        if (TPDFName* n = asName(map)) {
          if (a.CMapName.empty()) a.CMapName = n->Name();
        } else if (map != nullptr && map->IsStream()) {
          std::string bytes;
          DecodeFontStream(rawMap, bytes, kpl_limits::kMaxCIDToGIDMapBytes);
          a.OwnCIDToGIDMap = ReadCIDToGIDMap(bytes);
          a.CIDToGIDMap = a.OwnCIDToGIDMap.get();
        }
      }
    }
  }

  // 10. The record.
  TPDFFontCollectionData* record = nullptr;
  if (a.SubType != "Type0") {
    auto made = std::make_unique<TPDFFontCollectionData>();
    record = made.get();
    record->ObjNum =
        RefOrDict != nullptr && RefOrDict->IsIndRef() ? RefOrDict->AsIndRefObj()->ObjNum : 0;
    record->Widths = TKPLPackedWidths(a.Widths);
    record->DW2_v = a.DW2_v;
    record->DW2_w1 = a.DW2_w1;
    // Fonts read in the standard glyph order are reported under the name
    // of the font family they stand for.
    record->FontName = a.AdobeGIDType0
                           ? StandardGlyphOrderFontName(a.FontName, a.SubType == "CIDFontType2")
                           : a.FontName;
    record->Rasterizer = std::move(a.Rasterizer);
    record->Encoding = TPDFPackedNames(a.Names);
    record->CIDWidths = std::move(a.CIDWidths);
    record->Ascent = a.Ascent;
    record->Descent = a.Descent;
    record->Bound = a.Bound;
    record->FirstChar = a.FirstChar;
    record->LastChar = a.LastChar;
    record->FOwnCIDToGIDMap = std::move(a.OwnCIDToGIDMap);
    record->CIDToGIDMap = a.CIDToGIDMap;
    record->HasOwnCIDToGIDMap = record->FOwnCIDToGIDMap != nullptr;
    record->EncodingBuiltIn = a.EncodingBuiltIn;
    record->GIDToCIDMap = a.CMapId;
    record->CIDEncoding = a.CMapName;
    record->CIDSystemInfo = a.CIDSystemInfo;
    record->AdobeGIDType0 = a.AdobeGIDType0;
    record->Panose = a.Panose;
    record->Embedded = a.Embedded;
    record->Subsetted = a.Subsetted;
    record->SubType = a.SubType;
    if (IsCIDFontType(a.SubType)) {
      const std::int32_t codePage = CollectionCodePage(a.CIDSystemInfo);
      if (codePage != 0) record->FCollectionTable = GetCodePageMap(codePage);
    }
    FFontData.push_back(std::move(made));
    if (dict == nullptr) {
      // Not a dictionary: the starting values and no ToUnicode step.
      record->DisplayCSW = DisplayTexts(a.Names, nullptr, a.SymbolicIndex);
      return;
    }
  } else {
    if (!descendantAdded) return;
    record = FFontData[descendantRecord].get();
    record->IsComposite = true;
    if (const TCorvidPDFLibraryCMap* cmap = FCMaps.CMap(record->GIDToCIDMap))
      record->SingleByteCMap = cmap->SingleByteCMap();
    a.CompositeToUnicode = true;
  }

  // 11. ToUnicode.
  TPDFObject* rawToUnicode = dict->FindValueByKeyName("ToUnicode", false);
  TPDFObject* toUnicode = ResolveObject(rawToUnicode);
  std::string text;
  bool fromStream = false;
  if (toUnicode != nullptr && toUnicode->IsStream()) {
    DecodeFontStream(rawToUnicode, text, kpl_limits::kMaxFontCMapBytes);
    fromStream = true;
  } else if (TPDFName* n = asName(toUnicode)) {
    text = n->Name();
  }
  if (text.empty()) {
    if (a.CompositeToUnicode && a.DeferredDifferences != nullptr) {
      FillEncodingNames(a.BaseEncoding, a.Names);
      ApplyDifferences(a.Names, a.DeferredDifferences);
      record->Encoding = TPDFPackedNames(a.Names);
    }
    record->DisplayCSW = DisplayTexts(a.Names, nullptr, a.SymbolicIndex);
    return;
  }
  std::shared_ptr<const TPDFToUnicodeReading> reading =
      ReadToUnicode(text, fromStream, a.CompositeToUnicode);
  record->ToUnicodeMap =
      std::shared_ptr<const TCorvidPDFLibraryCMap>(reading, reading->Map.get());
  if (!a.CompositeToUnicode || fromStream) {
    const std::int32_t objNum =
        RefOrDict != nullptr && RefOrDict->IsIndRef() ? RefOrDict->AsIndRefObj()->ObjNum : 0;
    const TPDFName* baseFont = asName(key(dict, "BaseFont"));
    std::string fontName = baseFont != nullptr ? baseFont->Name() : a.FontName;
    if (objNum > 0)
      fontName += " (" + std::to_string(objNum) + " " +
                  std::to_string(RefOrDict->AsIndRefObj()->GenNum) + " R)";
    // One line per skipped entry, up to a few; the trail bounds the rest.
    constexpr std::size_t kMaxEntryWarnings = 8;
    const std::vector<std::int32_t>& malformed = reading->Malformed;
    for (std::size_t i = 0; i < malformed.size() && i < kMaxEntryWarnings; ++i)
      PDFWarn("font " + fontName + ": ToUnicode entry " + std::to_string(malformed[i]) +
                  " malformed, skipped",
              objNum);
    if (malformed.size() > kMaxEntryWarnings)
      PDFWarn("font " + fontName + ": " + std::to_string(malformed.size() - kMaxEntryWarnings) +
                  " more ToUnicode entries malformed, skipped",
              objNum);
  }
  if (a.CompositeToUnicode && reading->SingleByte) record->SingleByteCMap = true;
  record->FToUnicode = std::move(reading);
  record->DisplayCSW = DisplayTexts(a.Names, &record->FToUnicode->Ranges, a.SymbolicIndex);
}

std::shared_ptr<const TPDFToUnicodeReading> TPDFFontCollection::ReadToUnicode(
    const std::string& Text, bool FromStream, bool Composite) {
  std::string digest;
  if (FromStream) {
    digest = KPLSHA256(Text);
    auto it = FToUnicodeByDigest.find(digest);
    if (it != FToUnicodeByDigest.end()) return it->second;
  }
  auto reading = std::make_shared<TPDFToUnicodeReading>();
  if (Composite && !FromStream) {
    auto identity = std::make_unique<TCorvidPDFLibraryCMap>();
    identity->SetIdentityMapping();
    reading->Map = std::move(identity);
  } else {
    TCorvidPDFLibraryCMapParser parser;
    reading->Map = parser.ParseCMapText(FromStream ? std::string_view(Text) : std::string_view());
    reading->Malformed = parser.MalformedEntries();
  }
  reading->Ranges = ParseDisplayCMap(Text, reading->SingleByte);
  reading->RangeIndex.SetLastWins(true);
  for (const TPDFCMapEntry& e : reading->Ranges) reading->RangeIndex.Add(e.StartCode, e.EndCode);
  if (FromStream) FToUnicodeByDigest.emplace(std::move(digest), reading);
  return reading;
}

TPDFCharsetNames TPDFFontCollection::StandardWidthNames(const TAnalysis& A) {
  if (A.StandardIndex != kSymbolStandardIndex) return A.Names;
  // The Symbol font's codes carry "U+" names, which the Symbol width table
  // does not list: every glyph came out 750 wide. A code still holding the
  // name its Symbol-table row gave it is measured by that row's glyph name.
  TPDFCharsetNames unicodeNames, rowNames, names = A.Names;
  FillSymbolUnicodeNames(peSymbol, unicodeNames);
  FillEncodingNames(peSymbol, rowNames);
  for (std::size_t c = 0; c < names.size(); ++c)
    if (!names[c].empty() && names[c] == unicodeNames[c]) names[c] = rowNames[c];
  return names;
}

void TPDFFontCollection::ReadFontMatrix(TPDFObject* Obj, TPDFXForm& Matrix) const {
  TPDFArray* array = Obj != nullptr ? Obj->AsArrayObj() : nullptr;
  if (array == nullptr || array->Count() != 6) return;
  double v[6] = {1, 0, 0, 1, 0, 0};
  for (std::int32_t i = 0; i < 6; ++i) {
    TPDFObject* item = ResolveObject(array->GetItem(i));
    if (item != nullptr && item->IsNumeric()) v[i] = item->AsNumericObj()->AsDouble();
  }
  // Type 3 widths and the spacing inside a show are divided by the first
  // number: a matrix with a zero (or non-finite) one has no usable glyph
  // space, so it is ignored as a whole like a malformed matrix.
  for (double x : v)
    if (!std::isfinite(x)) return;
  if (v[0] == 0) return;
  Matrix = TPDFXForm{v[0], v[1], v[2], v[3], v[4], v[5]};
}

void TPDFFontCollection::AnalyseType1(TPDFDictionary* Dict, TPDFDictionary* Descriptor,
                                      TAnalysis& A) {
  if (Descriptor != nullptr) {
    ReadDescriptorMetrics(Descriptor, false, FOnFindObject, A.Ascent, A.Descent, A.Bound);
    A.Flags = IntegerOf(ResolveObject(Descriptor->FindValueByKeyName("Flags", false)), A.Flags);
    TPDFObject* rawFile = Descriptor->FindValueByKeyName("FontFile", false);
    TPDFObject* file = ResolveObject(rawFile);
    if (file != nullptr && file->IsStream()) {
      A.Embedded = true;
      if (FInstallFonts) {
        // Only the program's beginning is read: its glyph procedures, most
        // of its bytes, play no part in the encoding.
        std::string program;
        DecodeFontStream(rawFile, program, kpl_limits::kMaxDecodedStreamBytes,
                         TPDFType1Decoder::Type1PrefixDecides);
        auto type1 = std::make_unique<TPDFType1Rasterizer>();
        // A program whose encrypted part does not decode is dropped.
        if (type1->Decoder.LoadFromType1(program)) {
          if (!A.HaveEncodingName) A.Names = type1->Decoder.GetEncoding();
          A.Rasterizer = std::move(type1);
        }
      }
    }
    TPDFObject* rawFile3 = Descriptor->FindValueByKeyName("FontFile3", false);
    TPDFObject* file3 = ResolveObject(rawFile3);
    if (file3 != nullptr && file3->IsStream()) {
      std::string program;
      DecodeFontStream(rawFile3, program, kpl_limits::kMaxDecodedStreamBytes);
      auto cff = std::make_unique<TPDFType1Rasterizer>();
      A.Embedded = true;
      if (cff->Decoder.LoadFromCFF(program)) {
        if (!A.HaveEncodingName) A.Names = cff->Decoder.GetEncoding();
        A.Rasterizer = std::move(cff);
      }
    }
    if (!A.Rasterizer) {
      if (!A.CMapName.empty()) ApplyCodePage(A);
      if (A.SubType == "CIDFontType0" && A.CIDSystemInfo == "Adobe-Identity-0")
        A.AdobeGIDType0 = true;
    }
    return;
  }
  // The standard fonts: built-in metrics, and the name of the font that
  // would stand in for them.
  TPDFObject* baseFont = ResolveObject(Dict->FindValueByKeyName("BaseFont", false));
  if (baseFont == nullptr || !baseFont->IsName()) return;
  A.StandardIndex = StandardFontIndex(baseFont->AsNameObj()->Name());
  if (A.StandardIndex < 1 || A.StandardIndex > 14) return;
  StandardFontMetrics(A.StandardIndex, A.Ascent, A.Descent);
  if (A.StandardIndex == 13) {
    A.BaseEncoding = peSymbol;
    FillSymbolUnicodeNames(peSymbol, A.Names);
  }
  if (FInstallFonts) A.FontName = kStandardSubstituteNames[A.StandardIndex];
}

void TPDFFontCollection::AnalyseTrueType(TPDFDictionary* Descriptor, TAnalysis& A) {
  std::string program;
  bool haveProgram = false;
  if (Descriptor != nullptr) {
    ReadDescriptorMetrics(Descriptor, true, FOnFindObject, A.Ascent, A.Descent, A.Bound);
    A.Flags = IntegerOf(ResolveObject(Descriptor->FindValueByKeyName("Flags", false)), A.Flags);
    TPDFObject* rawFile = Descriptor->FindValueByKeyName("FontFile2", false);
    if (ResolveObject(rawFile) == nullptr)
      rawFile = Descriptor->FindValueByKeyName("FontFile3", false);
    if (FInstallFonts && DecodeFontStream(rawFile, program, kpl_limits::kMaxDecodedStreamBytes)) {
      A.Embedded = true;
      haveProgram = true;
    }
  }
  const bool symbolic = (A.Flags & kSymbolicFlag) != 0;
  if (haveProgram) {
    const std::string_view head = std::string_view(program).substr(0, kType1MarkerWindow);
    if (head.find(kType1Marker) != std::string_view::npos) {
      auto type1 = std::make_unique<TPDFType1Rasterizer>();
      if (type1->Decoder.LoadFromType1(program)) {
        if (!A.HaveEncodingName || symbolic) A.Names = type1->Decoder.GetEncoding();
        A.Rasterizer = std::move(type1);
      }
    } else if (TrueTypeHasCFF(program)) {
      auto cff = std::make_unique<TPDFType1Rasterizer>();
      cff->Decoder.LoadFromCFF(program);
      A.Rasterizer = std::move(cff);
    } else {
      auto trueType = std::make_unique<TPDFTrueTypeRasterizer2>();
      trueType->Symbolic = symbolic;
      A.Rasterizer = std::move(trueType);
      if (symbolic) {
        // Codes of a symbolic TrueType font select glyphs directly: they have
        // no glyph names, only what a ToUnicode CMap or /Differences says.
        A.CompositeToUnicode = true;
        for (int c = 0; c < 256; ++c) A.Names[c] = "CID:" + std::to_string(c);
        A.DeferredDifferences = A.Differences;
        if (!FUsingTextFunnel) A.Differences = nullptr;
      }
    }
    return;
  }
  if (A.CMapName.empty()) return;
  ApplyCodePage(A);
  if (A.SubType == "CIDFontType2" && A.CIDSystemInfo == "Adobe-Identity-0") A.AdobeGIDType0 = true;
}

void TPDFFontCollection::ApplyCodePage(TAnalysis& A) {
  const TKPLCodePageChoice choice = ChooseCodePage(FCMaps, A.CMapName, A.CIDSystemInfo);
  A.CMapId = choice.CMapId;
  if (choice.Table != nullptr) A.CIDToGIDMap = choice.Table;
}

// ===========================================================================
// Decoding

void TPDFFontCollection::GetCodeList(std::string_view Text, TKestrelPDFCodeList& CodeList) const {
  CodeList.clear();
  const TPDFFontCollectionData* f = FFoundFontData;
  if (f == nullptr) return;
  if (f->CIDSystemInfo.empty()) {
    CodeList.reserve(Text.size() / 2);
    for (std::size_t i = 0; i + 1 < Text.size(); i += 2)
      CodeList.push_back(static_cast<std::uint16_t>(static_cast<std::uint8_t>(Text[i]) << 8 |
                                                    static_cast<std::uint8_t>(Text[i + 1])));
    return;
  }
  FCMaps.ResourceCMapCodeSplit(f->GIDToCIDMap, Text, CodeList);
}

std::u16string TPDFFontCollection::GetWideMap(std::uint32_t CharCode) const {
  const TPDFFontCollectionData* f = FFoundFontData;
  if (f == nullptr) return {};
  if (!f->IsComposite) {
    if (CharCode > 255) return {};
    const std::u16string_view s = f->DisplayCSW[CharCode];
    // An unknown glyph name gives U+0000: the code stands for itself.
    if (s.size() == 1 && s[0] == 0) return std::u16string(1, static_cast<char16_t>(CharCode));
    return std::u16string(s);
  }
  if (f->DisplayCS2().empty()) {
    if (f->CIDSystemInfo.empty()) return {};
    return std::u16string(1, static_cast<char16_t>(CharCode));
  }
  const std::int32_t k = f->FToUnicode->RangeIndex.Find(CharCode);
  if (k < 0) return {};
  return DisplayEntryText(f->FToUnicode->Ranges[static_cast<std::size_t>(k)], CharCode);
}

void TPDFFontCollection::DecodeShownText(std::string_view Text,
                                         std::vector<TPDFDecodedCode>& Codes) const {
  Codes.clear();
  const TPDFFontCollectionData* f = FFoundFontData;
  if (f == nullptr) return;
  TKPLCMapUnits units;
  auto fromToUnicode = [&](std::uint32_t Code, std::u16string& Out) {
    if (!f->ToUnicodeMap) return;
    const std::int32_t n = f->ToUnicodeMap->GetValue(Code, units);
    if (n > 0) Out.assign(units.begin(), units.begin() + std::min<std::int32_t>(n, 4));
  };
  if (!f->IsComposite) {
    Codes.resize(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
      const std::uint32_t c = static_cast<std::uint8_t>(Text[i]);
      TPDFDecodedCode& d = Codes[i];
      d.Code = c;
      d.CharCode = c;
      d.Width = f->Widths[c];
      d.WidthFound = true;
      d.Text.clear();
      fromToUnicode(c, d.Text);
      if (d.Text.empty()) d.Text = GetWideMap(c);
      d.WordSpace = c == 32;
    }
    return;
  }
  GetCodeList(Text, FCodeScratch);
  Codes.resize(FCodeScratch.size());
  const bool cidFont = IsCIDFontType(f->SubType);
  for (std::size_t i = 0; i < FCodeScratch.size(); ++i) {
    const std::uint32_t c = FCodeScratch[i];
    std::uint32_t k = c;
    TPDFDecodedCode& d = Codes[i];
    d.Code = c;
    d.Text.clear();
    fromToUnicode(c, d.Text);
    // The CID the encoding CMap gives c; -1 when none or not looked up yet.
    std::int32_t codeCid = -1;
    if (!f->ToUnicodeMap) {
      if (f->GIDToCIDMap >= 0) {
        codeCid = FCMaps.ResourceCMapGetValue(f->GIDToCIDMap, c);
        if (codeCid != -1) k = static_cast<std::uint32_t>(codeCid);
      } else if (f->CIDToGIDMap != nullptr) {
        const std::uint16_t v = f->CIDToGIDMap->ValueOf(static_cast<std::uint16_t>(c));
        if (v != 0) d.Text = GetWideMap(v);
      }
    }
    if (d.Text.empty() && f->FCollectionTable != nullptr) {
      // A CID of a named collection (test-toc.pdf, jbtxhak.pdf: Adobe-Japan1
      // fonts under Identity-H without ToUnicode) is not a character; its
      // collection's table gives the character. Ranges of the quick
      // ToUnicode scan still answer first.
      if (!f->DisplayCS2().empty()) d.Text = GetWideMap(k);
      if (d.Text.empty() && f->GIDToCIDMap >= 0) {
        if (f->ToUnicodeMap) codeCid = FCMaps.ResourceCMapGetValue(f->GIDToCIDMap, c);
        std::uint16_t u = 0;
        if (codeCid >= 0 && f->FCollectionTable->Find(static_cast<std::uint16_t>(codeCid), u) &&
            u != 0)
          d.Text.assign(1, static_cast<char16_t>(u));
      }
    }
    if (f->AdobeGIDType0 && d.Text.empty()) {
      // The table follows the CFF standard glyph order; other descendants
      // (CIDFontType2) take its value two lower.
      const std::int32_t u = StandardGlyphOrderEntry(static_cast<std::int32_t>(k));
      if (u >= 0)
        d.Text.assign(1,
                      static_cast<char16_t>((u & 0xFFFF) - (f->SubType == "CIDFontType0" ? 0 : 2)));
    }
    if (d.Text.empty()) d.Text = GetWideMap(k);
    d.CharCode = k;
    d.Width = 1000;
    d.WidthFound = false;
    if (f->CIDWidths) {
      std::int32_t w = 0;
      bool found = f->CIDWidths->Find(k, w);
      if (!found && cidFont && f->GIDToCIDMap >= 0) {
        const std::int32_t cid = FCMaps.ResourceCMapGetValue(f->GIDToCIDMap, k);
        if (cid != -1) found = f->CIDWidths->Find(cid, w);
      }
      if (!found) w = f->CIDWidths->DefaultWidth();
      d.Width = w;
      d.WidthFound = true;
    }
    d.WordSpace = c == 32 && f->SingleByteCMap;
  }
}

std::vector<TPDFDecodedCode> TPDFFontCollection::DecodeShownText(std::string_view Text) const {
  std::vector<TPDFDecodedCode> codes;
  DecodeShownText(Text, codes);
  return codes;
}

// ===========================================================================
// CMaps

std::int32_t TPDFFontCollection::GetCMAP(const std::string& Encoding) {
  return FCMaps.GetCMAP(Encoding);
}

std::int32_t TPDFFontCollection::ResourcesAddCMapFromString(const std::string& Encoding,
                                                            std::string_view CMapAsString) {
  return FCMaps.ResourcesAddCMapFromString(Encoding, CMapAsString);
}

std::int32_t TPDFFontCollection::ResourcesAddCMapFromStream(const std::string& Encoding,
                                                            TPDFStream* FS, TPDFIndRef* Ref) {
  if (FS == nullptr) return -1;
  std::string text;
  DecodeFontStream(Ref != nullptr ? static_cast<TPDFObject*>(Ref) : FS, text,
                   kpl_limits::kMaxFontCMapBytes);
  return FCMaps.ResourcesAddCMapFromString(Encoding, text);
}

std::int32_t TPDFFontCollection::ResourceCMapGetValue(std::int32_t CMapId,
                                                      std::uint32_t Code) const {
  return FCMaps.ResourceCMapGetValue(CMapId, Code);
}

bool TPDFFontCollection::ResourceCMapCodeSplit(std::int32_t GIDToCIDMap, std::string_view Text,
                                               TKestrelPDFCodeList& CodeList) const {
  return FCMaps.ResourceCMapCodeSplit(GIDToCIDMap, Text, CodeList);
}
