// The renderer's view of the document's font collection: selects fonts by
// reference or dictionary and hands over the current record's metrics and
// the decoded codes of shown strings. Borrows the collection.
#pragma once

#include <vector>

#include "content/CorvidPDFLibraryRenderer.h"
#include "fonts/CorvidPDFLibraryFontRasterizer.h"

class TKPLFontCollectionSource : public TKPLShowFontSource {
 public:
  explicit TKPLFontCollectionSource(TPDFFontCollection& Collection) : FCollection(Collection) {}

  void BeginTextFunnel() override { FCollection.SetUsingTextFunnel(true); }
  bool SelectFontRef(TPDFStructure* Store, std::int32_t ObjNum, std::int32_t GenNum) override;
  bool SelectFontRefObj(TPDFIndRef* Ref) override;
  bool SelectFontDict(TPDFDictionary* Dict) override;
  const TKPLShowFont* CurrentFont() override;
  void DecodeShownText(std::string_view Text, std::vector<TKPLShowCode>& Out) override;

 private:
  TPDFFontCollection& FCollection;
  const TPDFFontCollectionData* FCachedRecord = nullptr;
  TKPLShowFont FCachedFont;
  std::vector<TPDFDecodedCode> FDecoded;
};
