// Font dictionaries, with their streams, through analysis and the decoding
// of shown strings.
//
// Input: segments separated by a line "@@". Segment i (from 0) is the text of
// object i + 1; a segment holding "stream\n" is a stream whose dictionary is
// the text before that keyword and whose data is everything after it. The
// last segment is the shown string. Object 1 is selected as the font, first
// by reference and then as a direct dictionary, and the shown string is
// decoded through each record; object 2 is then selected too, so records of
// several fonts live in one collection.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "CorvidPDFLibraryCommon.h"
#include "fonts/CorvidPDFLibraryFontRasterizer.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

constexpr std::string_view kSeparator = "\n@@\n";
constexpr std::string_view kStreamKeyword = "stream\n";
constexpr std::size_t kMaxSegments = 16;

void Decode(TPDFFontCollection& Fonts, std::string_view Shown) {
  const TPDFFontCollectionData* f = Fonts.FoundFontData();
  if (f == nullptr) return;
  std::vector<TPDFDecodedCode> codes;
  Fonts.DecodeShownText(Shown, codes);
  // Simple fonts: one code per byte; composite fonts: at most one per byte.
  if (!f->IsComposite && codes.size() != Shown.size()) std::abort();
  if (codes.size() > Shown.size()) std::abort();
  for (const TPDFDecodedCode& d : codes) {
    if (!f->IsComposite && (d.Code > 255 || !d.WidthFound)) std::abort();
    Fonts.GetWideMap(d.CharCode);
  }
  (void)f->IsVertical();
  (void)f->FontMatrix();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  std::vector<std::string_view> segments;
  std::size_t at = 0;
  while (segments.size() + 1 < kMaxSegments) {
    const std::size_t next = input.find(kSeparator, at);
    if (next == std::string_view::npos) break;
    segments.push_back(input.substr(at, next - at));
    at = next + kSeparator.size();
  }
  segments.push_back(input.substr(at));
  const std::string_view shown = segments.size() > 1 ? segments.back() : std::string_view();
  if (segments.size() > 1) segments.pop_back();

  TPDFStructure store;
  std::map<std::int32_t, TPDFObject*> objects;
  TPDFLookupResolver lookup([&objects](std::int32_t ObjNum, std::int32_t) -> TPDFObject* {
    auto it = objects.find(ObjNum);
    return it == objects.end() ? nullptr : it->second;
  });
  store.OnIndObjLookup = &lookup;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string_view seg = segments[i];
    const std::size_t s = seg.find(kStreamKeyword);
    TPDFObject* obj = nullptr;
    if (s != std::string_view::npos) {
      TPDFObject* dict = store.Decode(seg.substr(0, s));
      TPDFStream* stream =
          store.NewStream(std::string(seg.substr(s + kStreamKeyword.size())), false);
      if (dict->IsDictionary()) stream->SetDict(dict->AsDictionaryObj());
      obj = stream;
    } else {
      obj = store.Decode(seg);
    }
    objects[static_cast<std::int32_t>(i + 1)] = obj;
  }

  TPDFFontCollection fonts;
  fonts.SetInstallFonts(true);
  fonts.SetUsingTextFunnel(!shown.empty() && (shown[0] & 1) != 0);
  auto select = [&](auto&& How) {
    try {
      How();
    } catch (const EKPLError&) {
      // A conversion failure ends the font's analysis; the current font
      // stays what it was.
    }
    Decode(fonts, shown);
  };
  select([&] { fonts.GetFontData(store.NewIndirectRef(1, 0)); });
  select([&] { fonts.GetFontData(store.NewIndirectRef(1, 0)); });
  if (TPDFDictionary* d = objects.count(1) ? objects[1]->AsDictionaryObj() : nullptr)
    select([&] { fonts.GetFontDataFromDict(d); });
  select([&] { fonts.GetFontData(store.NewIndirectRef(2, 0)); });
  return 0;
}
