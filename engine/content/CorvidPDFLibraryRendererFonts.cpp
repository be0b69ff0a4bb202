/*
 * Adapts the font collection to the renderer's font-source interface. Selecting a font by
 * reference or by dictionary asks the collection to look it up, and reports success when the
 * collection then has found font data. CurrentFont copies the found record into one cached
 * show-font. DecodeShownText turns the collection's decoded codes into show codes.
 */
#include "content/CorvidPDFLibraryRendererFonts.h"

#include <algorithm>

bool TKPLFontCollectionSource::SelectFontRef(TPDFStructure* Store, std::int32_t ObjNum,
                                             std::int32_t GenNum) {
  if (!Store) return false;
  // A reference written by gs /Font as text: a stack reference resolves it
  // without adding an object to the document's store.
  TPDFIndRef ref(Store, ObjNum, GenNum);
  return SelectFontRefObj(&ref);
}

bool TKPLFontCollectionSource::SelectFontRefObj(TPDFIndRef* Ref) {
  if (!Ref) return false;
  // The lookup's result is read back through FoundFontData, not returned by this call.
  FCollection.GetFontData(Ref);
  return FCollection.FoundFontData() != nullptr;
}

bool TKPLFontCollectionSource::SelectFontDict(TPDFDictionary* Dict) {
  if (!Dict) return false;
  FCollection.GetFontDataFromDict(Dict);
  return FCollection.FoundFontData() != nullptr;
}

const TKPLShowFont* TKPLFontCollectionSource::CurrentFont() {
  const TPDFFontCollectionData* data = FCollection.FoundFontData();
  if (!data) return nullptr;
  // Compared by address: the fields are copied again only when a different record is found.
  if (data != FCachedRecord) {
    // Records never move or change once made, so the copy stays right.
    TKPLShowFont& f = FCachedFont;
    f.IsComposite = data->IsComposite;
    f.IsType3 = data->IsType3();
    f.FontMatrix = data->FontMatrix();
    f.Ascent = data->Ascent;
    f.Descent = data->Descent;
    f.BoundTop = data->Bound.Top;
    f.BoundBottom = data->Bound.Bottom;
    f.FontName = data->FontName;
    f.DW2_w1 = data->DW2_w1;
    f.Vertical = data->IsVertical();
    FCachedRecord = data;
  }
  return &FCachedFont;
}

void TKPLFontCollectionSource::DecodeShownText(std::string_view Text,
                                               std::vector<TKPLShowCode>& Out) {
  // FDecoded is scratch reused across calls, and Out is appended to.
  FCollection.DecodeShownText(Text, FDecoded);
  Out.reserve(Out.size() + FDecoded.size());
  for (const TPDFDecodedCode& d : FDecoded) {
    TKPLShowCode& c = Out.emplace_back();
    // A code with more than four UTF-16 units keeps only its first four, the capacity of Text; six
    // units keep four.
    c.TextLength = static_cast<std::uint8_t>(std::min<std::size_t>(d.Text.size(), 4));
    std::copy_n(d.Text.begin(), c.TextLength, c.Text);
    c.Width = d.Width;
    c.WidthFound = d.WidthFound;
    c.WordSpace = d.WordSpace;
  }
}
