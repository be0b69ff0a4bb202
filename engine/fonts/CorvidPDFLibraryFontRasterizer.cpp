#include "fonts/CorvidPDFLibraryFontRasterizer.h"

#include "reading/CorvidPDFLibraryStructure.h"

TPDFFontCollectionData::TPDFFontCollectionData() = default;
TPDFFontCollectionData::~TPDFFontCollectionData() = default;

bool TPDFFontCollectionData::IsVertical() const {
  return CIDEncoding.size() >= 2 && CIDEncoding.compare(CIDEncoding.size() - 2, 2, "-V") == 0;
}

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

TPDFFontCollection::TPDFFontCollection() = default;
TPDFFontCollection::~TPDFFontCollection() = default;

void TPDFFontCollection::GetFontData(TPDFIndRef*) {}
void TPDFFontCollection::GetFontDataFromDict(TPDFDictionary*) {}
void TPDFFontCollection::FastGetFontData(std::int32_t) {}
void TPDFFontCollection::AnalyseFont(TPDFObject*, TPDFDictionary*) {}
void TPDFFontCollection::GetCodeList(std::string_view, TKestrelPDFCodeList& CodeList) const {
  CodeList.clear();
}
std::u16string TPDFFontCollection::GetWideMap(std::uint32_t) const { return {}; }
void TPDFFontCollection::DecodeShownText(std::string_view,
                                         std::vector<TPDFDecodedCode>& Codes) const {
  Codes.clear();
}
std::vector<TPDFDecodedCode> TPDFFontCollection::DecodeShownText(std::string_view Text) const {
  std::vector<TPDFDecodedCode> codes;
  DecodeShownText(Text, codes);
  return codes;
}
TPDFObject* TPDFFontCollection::ResolveObject(TPDFObject* Obj) const { return Obj; }
std::int32_t TPDFFontCollection::GetCMAP(const std::string& Encoding) {
  return FCMaps.GetCMAP(Encoding);
}
std::int32_t TPDFFontCollection::ResourcesAddCMapFromString(const std::string& Encoding,
                                                            std::string_view CMapAsString) {
  return FCMaps.ResourcesAddCMapFromString(Encoding, CMapAsString);
}
std::int32_t TPDFFontCollection::ResourcesAddCMapFromStream(const std::string&, TPDFStream*,
                                                            TPDFIndRef*) {
  return -1;
}
std::int32_t TPDFFontCollection::ResourceCMapGetValue(std::int32_t CMapId,
                                                      std::uint32_t Code) const {
  return FCMaps.ResourceCMapGetValue(CMapId, Code);
}
bool TPDFFontCollection::ResourceCMapCodeSplit(std::int32_t GIDToCIDMap, std::string_view Text,
                                               TKestrelPDFCodeList& CodeList) const {
  return FCMaps.ResourceCMapCodeSplit(GIDToCIDMap, Text, CodeList);
}
TPDFFontCollectionData* TPDFFontCollection::FontData(std::int32_t Index) const {
  if (Index < 0 || Index >= FontCount()) return nullptr;
  return FFontData[static_cast<std::size_t>(Index)].get();
}
std::int32_t TPDFFontCollection::FindObjNum(std::int32_t) const { return -1; }
