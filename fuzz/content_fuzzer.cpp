// Content streams through the interpreter into a text funnel: the first
// byte picks the font kind (simple, composite, vertical, Type 3) and the
// funnel options, the rest is the content, read in small pieces. Fonts are fixed so that every
// input reaches the text operators.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "content/CorvidPDFLibraryRenderer.h"
#include "text/CorvidPDFLibraryTextFunnel.h"

namespace {

class FuzzFont : public TKPLShowFontSource {
 public:
  explicit FuzzFont(std::uint8_t Flags) {
    Font.FontName = "Fuzz";
    Font.IsComposite = Flags & 1;
    Font.Vertical = Flags & 2;
    Font.IsType3 = Flags & 4;
    if (Font.IsType3) Font.FontMatrix = TPDFXForm{0.001, 0, 0, 0.001, 0, 0};
    Font.Ascent = Flags & 8 ? 0 : 800;
    Font.Descent = Flags & 8 ? 0 : -200;
  }
  bool SelectFontRef(TPDFStructure*, std::int32_t, std::int32_t) override { return true; }
  bool SelectFontDict(TPDFDictionary*) override { return true; }
  const TKPLShowFont* CurrentFont() override { return &Font; }
  void DecodeShownText(std::string_view Text, std::vector<TKPLShowCode>& Out) override {
    const std::size_t step = Font.IsComposite ? 2 : 1;
    for (std::size_t i = 0; i + step <= Text.size(); i += step) {
      unsigned code = static_cast<unsigned char>(Text[i]);
      if (step == 2) code = code << 8 | static_cast<unsigned char>(Text[i + 1]);
      TKPLShowCode& c = Out.emplace_back();
      // Codes below 4 decode to nothing or to several units (ligatures).
      c.TextLength = static_cast<std::uint8_t>(code < 4 ? code : 1);
      for (int k = 0; k < c.TextLength; ++k)
        c.Text[k] = static_cast<char16_t>(code < 4 ? 'f' : code);
      c.Width = code % 7 == 0 ? 0 : 250 + code % 500;
      c.WidthFound = code % 5 != 0;
      c.WordSpace = code == 32;
    }
  }
  TKPLShowFont Font;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
  FuzzFont font(flags);
  TPDFTextFunnel funnel;
  funnel.SetPageWidth(612);
  funnel.SetPageHeight(792);
  funnel.SetSplitWords(flags & 16);
  funnel.SetSplitOnDoubleSpace(flags & 32);
  funnel.SetOutputNonAscii(flags & 64);
  funnel.SetIgnoreDescenders(flags & 128);
  TPDFRenderer renderer(&font);
  renderer.SetTextFunnel(&funnel);
  // The content is read in small pieces, their size taken from its length,
  // so that tokens, strings and inline images meet the pieces' edges.
  renderer.SetContentChunk(1 + content.size() % 61);
  renderer.RenderContent(content, nullptr);
  (void)funnel.GetCSV();
  funnel.SetTokenAdjacency();
  (void)funnel.CreateTextLines();
  return 0;
}
