// Test doubles for the content interpreter: a font with fixed widths and
// texts, and a sink that records every run and next-match flag in order.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvidPDFLibraryCommon.h"
#include "content/CorvidPDFLibraryRenderer.h"
#include "text/CorvidPDFLibraryTextFunnel.h"

namespace rendertest {

// Simple fonts: one code per byte, width 500 (space 250), text = the byte.
// Composite fonts: two-byte codes, width 1000 found, text = the code.
// Codes listed in Texts/Widths override those; the byte '!' (or code 0x0021)
// raises a failure, as a font whose CMap cannot be read does.
class FakeFont : public TKPLShowFontSource {
 public:
  FakeFont() {
    Font.FontName = "F";
    Font.Ascent = 700;
    Font.Descent = -200;
  }
  bool SelectFontRef(TPDFStructure*, std::int32_t ObjNum, std::int32_t) override {
    SelectedRefs.push_back(ObjNum);
    Selected = true;
    return true;
  }
  bool SelectFontDict(TPDFDictionary*) override {
    Selected = true;
    return true;
  }
  const TKPLShowFont* CurrentFont() override { return Selected ? &Font : nullptr; }
  void DecodeShownText(std::string_view Text, std::vector<TKPLShowCode>& Out) override {
    const std::size_t step = Font.IsComposite ? 2 : 1;
    for (std::size_t i = 0; i + step <= Text.size(); i += step) {
      unsigned code = static_cast<unsigned char>(Text[i]);
      if (step == 2) code = code << 8 | static_cast<unsigned char>(Text[i + 1]);
      if (code == '!') throw EKPLError("bad CMap");
      TKPLShowCode& c = Out.emplace_back();
      std::u16string text(1, static_cast<char16_t>(code));
      if (auto t = Texts.find(code); t != Texts.end()) text = t->second;
      c.TextLength = static_cast<std::uint8_t>(text.size());
      for (std::size_t k = 0; k < text.size(); ++k) c.Text[k] = text[k];
      c.Width = Font.IsComposite ? 1000 : (code == 32 ? 250 : 500);
      if (auto w = Widths.find(code); w != Widths.end()) c.Width = w->second;
      c.WidthFound = !Font.IsComposite || !Unfound.count(code);
      c.WordSpace = code == 32 && (!Font.IsComposite || SingleByte);
    }
  }

  TKPLShowFont Font;
  bool Selected = true;
  bool SingleByte = false;
  std::map<unsigned, std::u16string> Texts;
  std::map<unsigned, double> Widths;
  std::map<unsigned, bool> Unfound;
  std::vector<std::int32_t> SelectedRefs;
};

struct Run {
  std::u16string Text;
  TPDFXForm Mat;
  double X = 0, Y = 0, Width = 0, Height = 0, Size = 0;
  std::vector<double> Offsets;
  std::string Font;
  std::string Color;
  bool Match = true;  // the next-match flag in force when the run came
};

class Recorder : public TKPLTextRunSink {
 public:
  void AddText(const TPDFXForm& Mat, std::u16string_view AText, const TPDFTextColor& Color,
               std::string_view Font, double TextSize, double X, double Y, double Width,
               double Height, std::span<const double> ADXoffsets) override {
    Runs.push_back(Run{std::u16string(AText), Mat, X, Y, Width, Height, TextSize,
                       std::vector<double>(ADXoffsets.begin(), ADXoffsets.end()), std::string(Font),
                       Color.HexColor, FMatch});
    Matches.push_back('R');
  }
  void SetNextMatch(bool Match) override {
    FMatch = Match;
    Matches.push_back(Match ? 'T' : 'F');
  }
  std::vector<std::u16string> Texts() const {
    std::vector<std::u16string> t;
    for (const Run& r : Runs) t.push_back(r.Text);
    return t;
  }

  std::vector<Run> Runs;
  std::string Matches;  // R for a run, T/F for SetNextMatch(true/false)

 private:
  bool FMatch = true;
};

// A renderer over a fake font and a recorder; Funnel carries the settings.
struct Harness {
  Harness() : R(&Font) {
    R.SetTextFunnel(&Funnel);
    R.SetTextRunSink(&Rec);
  }
  Recorder& Run(std::string_view Content, TPDFDictionary* Resources = nullptr) {
    R.RenderContent(Content, Resources);
    return Rec;
  }
  FakeFont Font;
  TPDFTextFunnel Funnel;
  Recorder Rec;
  TPDFRenderer R;
};

}  // namespace rendertest
