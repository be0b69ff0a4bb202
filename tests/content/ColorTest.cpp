/*
 * Checks how content colour operators turn into a recorded text colour. The fixture defines
 * numbered objects and a resource dictionary of named colour spaces, patterns and shadings. Run
 * feeds each word to TKPLColorHandler::Execute, which pops its operands from TestOperands and
 * updates a TPDFColorState; words it rejects are pushed as operands for later operators.
 * MakeTextColor then turns the fill side of that state into a hex string and components. Separate
 * checks cover handle naming, operand popping, CMYK-to-RGB corners and TKPLColorSpace::Load on its
 * own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "ContentObjectFixture.h"
#include "content/CorvidPDFLibraryColor.h"

namespace {

// A content operand stack: numbers as the interpreter reads them, tokens
// as they were written.
class TestOperands : public TKPLOperandSource {
 public:
  // An empty stack pops as "" and reads as 0, so missing operands count as zero; a name such as
  // "/P1" also reads as 0 through strtod.
  double PopNumber() override {
    std::string s = PopOperand();
    return s.empty() ? 0 : std::strtod(s.c_str(), nullptr);
  }
  std::string PopOperand() override {
    if (Stack.empty()) return {};
    std::string s = Stack.back();
    Stack.pop_back();
    return s;
  }
  std::vector<std::string> Stack;
};

class ColorTest : public ContentObjectFixture {
 protected:
  ColorTest() {
    // Tint transforms: Gold onto CMYK (0, 0.2, 1, 0) at full tint; Red onto
    // RGB (t, 0, 0) by a calculator; two DeviceN colorants (Cyan, Black)
    // onto CMYK (c, 0, 0, k).
    Define(20, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>");
    // With input t on the stack, "{ 0 0 }" pushes two zeros, leaving (t, 0, 0) for the three RGB
    // outputs.
    Define(21, Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1] >>", "{ 0 0 }"));
    // Inputs c and k give the stack c k 0 0; "3 -1 roll" rotates the top three so k moves last,
    // leaving c 0 0 k.
    Define(23, Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>",
                      "{ 0 0 3 -1 roll }"));
    Define(10, Stream("<< /N 3 >>", "profile"));
    Define(11, Stream("<< /N 4 >>", "profile"));
    Define(12, Stream("<< /N 1 /Alternate /DeviceGray >>", "profile"));
    // The hex data holds two RGB entries, black then white, which IdxStream selects by index 0 or
    // 1.
    Define(22, Stream("<< /Filter /ASCIIHexDecode >>", "000000 FFFFFF>"));
    // Objects 30, 31 and 32 each name themselves as base or alternate; the Self, SepSelf and
    // DNSelf cases expect these to fail to load.
    Define(30, "[/Indexed 30 0 R 0 <00>]");
    Define(31, "[/Separation /A 31 0 R 20 0 R]");
    Define(32, "[/DeviceN [/A] 32 0 R 20 0 R]");
    Define(40, "<< /PatternType 1 >>");
    Define(41, "<< /ShadingType 2 >>");
    Resources = Parse(
                    "<< /ColorSpace << "
                    "/ICC3 [/ICCBased 10 0 R] /ICC4 [/ICCBased 11 0 R] /ICCAlt [/ICCBased 12 0 R] "
                    "/Spot [/Separation /Gold /DeviceCMYK 20 0 R] "
                    "/SpotPS [/Separation /Red /DeviceRGB 21 0 R] "
                    "/Idx [/Indexed /DeviceRGB 2 <FF000000FF000000FF>] "
                    "/IdxStream [/Indexed /DeviceRGB 1 22 0 R] "
                    "/IdxShort [/Indexed /DeviceRGB 3 <FFFFFF>] "
                    "/DN [/DeviceN [/Cyan /Black] /DeviceCMYK 23 0 R] "
                    "/LabD50 [/Lab << /WhitePoint [0.9642 1 0.8249] >>] "
                    "/LabD65 [/Lab << /WhitePoint [0.9505 1 1.089] >>] "
                    "/IdxLab [/Indexed [/Lab << /WhitePoint [0.9642 1 0.8249] >>] 0 <FF8080>] "
                    "/Cal [/CalGray << /WhitePoint [0.9505 1 1.089] >>] "
                    "/CalR [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] "
                    "/P [/Pattern /DeviceRGB] /Dev /DeviceCMYK "
                    "/Broken [/Separation /X /DeviceRGB] "
                    "/BadFn [/Separation /X /DeviceRGB << /FunctionType 9 >>] "
                    "/IdxIdx [/Indexed [/Indexed /DeviceRGB 0 <FFFFFF>] 0 <00>] "
                    "/Self 30 0 R /SepSelf 31 0 R /DNSelf 32 0 R "
                    ">> /Pattern << /P1 40 0 R >> /Shading << /Sh1 41 0 R >> >>")
                    ->AsDictionaryObj();
  }

  // Runs the words of Content: colour operators through the handler,
  // everything else onto the operand stack.
  void Run(const std::string& content, bool uncoloured = false) {
    std::istringstream words(content);
    std::string w;
    // Execute returns false for words that are not colour operators, so numbers and names stay on
    // the stack for the operator that follows.
    while (words >> w)
      if (!Handler.Execute(w, Ops, State, Resources, uncoloured)) Ops.Stack.push_back(w);
  }

  TPDFDictionary* Resources = nullptr;
  TKPLColorHandler Handler;
  TestOperands Ops;
  TPDFColorState State;
};

struct TextColorCase {
  const char* content;
  bool outputCMYK;
  const char* hex;
  std::vector<double> color;  // empty: not checked
};

// Worked values: "0.5 g" gives 0.5 × 255 = 127.5, rounded to 128 = 0x80, and the recorded
// components are 128/255 rather than 0.5. Out-of-range operands clamp, so "2 -1 0.5 rg" gives FF,
// 00, 80. With CMYK output a CMYK fill is written as eight hex digits without "#": Spot at full
// tint is (0, 0.2, 1, 0), and 0.2 × 255 = 51 = 0x33, giving "0033FF00". RGB fills keep "#" even
// then. For Idx, 0.6 rounds to 1, 7 clamps to the highest index 2, and -3 clamps to 0.
TEST_F(ColorTest, TextColorRecordsOfColourOperators) {
  const TextColorCase cases[] = {
      {"", false, "#000000", {0, 0, 0}},
      {"0 g", false, "#000000", {0, 0, 0}},
      {"1 g", false, "#FFFFFF", {1, 1, 1}},
      {"0.5 g", false, "#808080", {128 / 255.0, 128 / 255.0, 128 / 255.0}},
      {"1.5 g", false, "#FFFFFF", {}},
      {"-1 g", false, "#000000", {}},
      {"1 0 0 rg", false, "#FF0000", {1, 0, 0}},
      {"2 -1 0.5 rg", false, "#FF0080", {}},
      {"0 0 0 1 k", false, "#231F20", {35 / 255.0, 31 / 255.0, 32 / 255.0}},
      {"0 0 0 1 k", true, "000000FF", {0, 0, 0, 1}},
      {"1 0.5 0 0 k", true, "FF800000", {1, 0.5, 0, 0}},
      {"1 0 0 0 k", false, "#00ADEF", {}},
      {"1 0 0 rg", true, "#FF0000", {1, 0, 0}},
      {"/ICC3 cs 0 0 1 sc", false, "#0000FF", {0, 0, 1}},
      {"/ICC4 cs 0 0 0 1 sc", true, "000000FF", {}},
      {"/ICCAlt cs 0.5 sc", false, "#808080", {}},
      {"/Dev cs 0 0 0 1 sc", false, "#231F20", {}},
      {"/Unknown cs 1 0 0 sc", false, "#FF0000", {}},
      {"/DeviceRGB cs 0 1 0 sc", false, "#00FF00", {}},
      {"/Cal cs 0.5 sc", false, "#808080", {}},
      {"/CalR cs 0 1 0 sc", false, "#00FF00", {}},
      // Separation: type 2 tint onto CMYK, type 4 tint onto RGB.
      {"/Spot cs 1 sc", false, "#FBC700", {}},
      {"/Spot cs 1 sc", true, "0033FF00", {0, 0.2, 1, 0}},
      {"/Spot cs 0 sc", false, "#FFFFFF", {}},
      {"/SpotPS cs 0.5 sc", false, "#800000", {}},
      {"/SpotPS cs 0.5 sc", true, "#800000", {}},
      // Indexed: string and stream lookups, index rounded and clamped, a
      // short table reading as zeros, a Lab base decoded onto its ranges.
      {"/Idx cs 1 sc", false, "#00FF00", {}},
      {"/Idx cs 0.6 sc", false, "#00FF00", {}},
      {"/Idx cs 7 sc", false, "#0000FF", {}},
      {"/Idx cs -3 sc", false, "#FF0000", {}},
      {"/IdxStream cs 1 sc", false, "#FFFFFF", {}},
      {"1 g /IdxShort cs 3 sc", false, "#000000", {}},
      {"/IdxLab cs 0 sc", false, "#FFFFFE", {}},
      // DeviceN: the last operand is the last colorant.
      {"/DN cs 0 1 sc", false, "#231F20", {}},
      {"/DN cs 1 0 scn", false, "#00ADEF", {}},
      // Lab to sRGB.
      {"/LabD50 cs 100 0 0 sc", false, "#FFFFFF", {}},
      {"/LabD50 cs 0 0 0 sc", false, "#000000", {}},
      {"/LabD65 cs 53.24 80.09 67.2 sc", false, "#FF0000", {}},
      {"/LabD50 cs 50 0 0 sc", false, "#777777", {}},
      // Patterns: a known pattern or shading keeps the colour, an unknown
      // name paints white.
      {"1 0 0 rg /Pattern cs /P1 scn", false, "#FF0000", {}},
      {"1 0 0 rg /Pattern cs /Nope scn", false, "#FFFFFF", {}},
      {"1 0 0 rg /Sh1 sh", false, "#FF0000", {}},
      {"1 0 0 rg /Nope sh", false, "#FFFFFF", {}},
      // Spaces that fail to load: the colour operators change nothing.
      {"1 0 0 rg /Broken cs 0.5 sc", false, "#FF0000", {}},
      {"1 0 0 rg /BadFn cs 0.5 sc", false, "#FF0000", {}},
      {"1 0 0 rg /IdxIdx cs 0 sc", false, "#FF0000", {}},
      {"1 0 0 rg /Self cs 0 sc", false, "#FF0000", {}},
      {"1 0 0 rg /SepSelf cs 1 sc", false, "#FF0000", {}},
      {"1 0 0 rg /DNSelf cs 1 sc", false, "#FF0000", {}},
      // Stroke colours never reach the record.
      {"0 1 0 RG 1 G 0 0 0 1 K", false, "#000000", {}},
  };
  for (const TextColorCase& c : cases) {
    SCOPED_TRACE(std::string(c.content) + (c.outputCMYK ? " (CMYK output)" : ""));
    // Each case starts from a default state and an empty stack, so no colour or leftover operand
    // carries over from the previous case.
    State = TPDFColorState();
    Ops.Stack.clear();
    Run(c.content);
    // Only the fill colour reaches the record, which is why the last case of stroke operators
    // still gives black.
    TPDFTextColor t = MakeTextColor(State, c.outputCMYK);
    EXPECT_EQ(t.HexColor, c.hex);
    if (!c.color.empty()) {
      ASSERT_EQ(t.Color.size(), c.color.size());
      for (std::size_t i = 0; i < c.color.size(); ++i) EXPECT_NEAR(t.Color[i], c.color[i], 1e-9);
    }
  }
}

// A space loaded from a resource is named by its family followed by a decimal handle. The first
// handle is 0x58000000, and the next distinct space gets the next number. Looking up the same
// resource again reuses its cached entry.
TEST_F(ColorTest, FamiliesHandlesAndStateFields) {
  Run("/Spot cs");
  const std::string spot = State.FillColorSpace;
  EXPECT_EQ(spot, "Separation" + std::to_string(0x58000000));
  Run("/Idx CS /Spot cs");
  EXPECT_EQ(State.StrokeColorSpace, "Indexed" + std::to_string(0x58000001));
  EXPECT_EQ(State.FillColorSpace, spot);  // same object, same handle
  EXPECT_EQ(Handler.CachedCount(), 2u);

  // A tint in Spot sets the alternate space to the tint transform's target and stores the CMYK
  // result, whose magenta is C1's 0.2.
  Run("1 sc");
  EXPECT_EQ(State.AlternateFillCS, "DeviceCMYK");
  EXPECT_DOUBLE_EQ(State.FillColorCMYK.Magenta, 0.2);
  // A device operator clears the alternate space left by the Separation.
  Run("0.5 g");
  EXPECT_EQ(State.AlternateFillCS, "");
  EXPECT_EQ(State.FillColorEPS.Text(), "0.5 setgray");
  // The EPS text of each device family, made when read.
  Run("0.25 0.5 1 rg");
  EXPECT_EQ(State.FillColorEPS.Text(), "0.25 0.5 1 setrgbcolor");
  Run("0 0.5 0.25 1 K");
  EXPECT_EQ(State.StrokeColorEPS.Text(), "0 0.5 0.25 1 setcmykcolor");
  EXPECT_EQ(TPDFColorState().StrokeColorEPS.Text(), "0 setgray");
  Run("0.5 g");

  // A space that fails to load is recorded by its bare family name, with no handle.
  Run("/Broken cs");
  EXPECT_EQ(State.FillColorSpace, "Separation");
  Run("/IdxIdx cs");
  EXPECT_EQ(State.FillColorSpace, "Indexed");
  // ICCBased with /N 4 is recorded as DeviceCMYK rather than under its own family.
  Run("/ICC4 cs");
  EXPECT_EQ(State.FillColorSpace, "DeviceCMYK");
  // A pattern space with a base is recorded as "Pattern[base]:name" and points FillPattern at the
  // resolved object. An unknown name clears the pattern and sets the fill to white.
  Run("/P cs 0 1 0 /P1 scn");
  EXPECT_EQ(State.FillColorSpace, "Pattern[DeviceRGB]:P1");
  EXPECT_EQ(State.FillPattern, Numbered[40]);
  Run("/P2 scn");
  EXPECT_EQ(State.FillColorSpace, "Pattern[DeviceRGB]:P2");
  EXPECT_EQ(State.FillPattern, nullptr);
  EXPECT_EQ(State.FillColor, 0xFFFFFFu);
  // The sh operator records "Pattern:" plus the shading name and points FillPattern at the shading
  // object.
  Run("/Sh1 sh");
  EXPECT_EQ(State.FillColorSpace, "Pattern:Sh1");
  EXPECT_EQ(State.FillPattern, Numbered[41]);

  // Stroke operators leave the fill alone.
  State = TPDFColorState();
  Run("1 0 0 RG /Spot CS 1 SC");
  EXPECT_EQ(State.FillColor, 0u);
  EXPECT_EQ(State.AlternateFillCS, "");
  // The packed integer keeps red in the low byte: "#FBC700" is stored as 0x00C7FB.
  EXPECT_EQ(State.StrokeColor, 0x00C7FBu);

  // A handle that leads nowhere, and other operators, are no colour.
  EXPECT_EQ(Handler.FindColorSpace("Separation" + std::to_string(0x58000009)), nullptr);
  EXPECT_EQ(Handler.FindColorSpace("Indexed" + std::to_string(0x58000000)), nullptr);
  EXPECT_FALSE(Handler.Execute("Tj", Ops, State, Resources, false));
}

// Each operator pops exactly its operands, whatever the uncoloured-glyph
// flag; with the flag set nothing changes.
TEST_F(ColorTest, OperandsPoppedAndUncolouredGlyphsChangeNothing) {
  // The "9" under each operator must survive, so a count of 1 shows the operator popped exactly
  // its own operands. "1 0 0" has no operator, so all three stay.
  const struct {
    const char* content;
    std::size_t left;
  } cases[] = {
      {"9 0.5 g", 1},  {"9 1 0 0 rg", 1}, {"9 0 0 0 1 k", 1},           {"9 /ICC3 cs", 1},
      {"9 /DN cs", 1}, {"9 /Lab cs", 1},  {"9 /Pattern cs /P1 scn", 1}, {"9 /Sh1 sh", 1},
      {"1 0 0", 3},
  };
  for (bool uncoloured : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.content) + (uncoloured ? " uncoloured" : ""));
      State = TPDFColorState();
      Ops.Stack.clear();
      Run(c.content, uncoloured);
      EXPECT_EQ(Ops.Stack.size(), c.left);
      if (uncoloured) {
        EXPECT_EQ(State.FillColorSpace, "DeviceGray");
        EXPECT_EQ(State.FillColor, 0u);
      }
    }
  }
  State = TPDFColorState();
  // With the flag set, even an ICC fill and a stroke gray leave the default black state untouched.
  Run("/ICC3 cs 0 0 1 sc 1 G", true);
  EXPECT_EQ(MakeTextColor(State, false).HexColor, "#000000");
  EXPECT_EQ(State.StrokeColor, 0u);
}

// The conversion goes through a table, not 1 minus each component. Cyan alone gives (0, 0.6784,
// 0.9373), and K = 1 alone gives #231F20 rather than black. The tolerance is 2e-4.
TEST_F(ColorTest, CMYKCornersAndColourSpaceLoading) {
  // The corners of the conversion table.
  const struct {
    TPDFCMYKColor cmyk;
    TKPLRGB rgb;
  } corners[] = {
      {{0, 0, 0, 0}, {1, 1, 1}},          {{1, 0, 0, 0}, {0, 0.6784, 0.9373}},
      {{0, 1, 0, 0}, {0.9255, 0, 0.549}}, {{0, 0, 1, 0}, {1, 0.949, 0}},
      {{1, 1, 1, 1}, {0, 0, 0}},
  };
  for (const auto& c : corners) {
    TKPLRGB rgb = CMYKToRGB(c.cmyk);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.rgb[i], 2e-4) << i;
  }
  // Loading from names, abbreviations and arrays.
  const struct {
    const char* text;
    const char* family;  // nullptr: fails to load
    std::size_t components;
  } spaces[] = {
      {"/DeviceGray", "DeviceGray", 1},
      {"/RGB", "DeviceRGB", 3},
      {"/CMYK", "DeviceCMYK", 4},
      {"[/I /RGB 1 <000000FFFFFF>]", "Indexed", 1},
      {"[/ICCBased 11 0 R]", "DeviceCMYK", 4},
      {"[/Pattern /DeviceRGB]", "Pattern", 3},
      {"[/DeviceN [/A /B /C] /DeviceRGB 20 0 R]", nullptr, 0},  // 3 colorants, 1-input tint
      {"[/Indexed /DeviceRGB 1]", nullptr, 0},
      {"[/Indexed /Pattern 1 <00>]", nullptr, 0},
      {"[/Separation /A /Pattern 20 0 R]", nullptr, 0},
      {"[/Lab 5]", nullptr, 0},
      {"/Foo", nullptr, 0},
      {"30 0 R", nullptr, 0},
  };
  for (const auto& s : spaces) {
    SCOPED_TRACE(s.text);
    // Load takes an already parsed object and returns nullptr when the space cannot be built.
    auto cs = TKPLColorSpace::Load(Parse(s.text));
    if (!s.family) {
      EXPECT_EQ(cs, nullptr);
      continue;
    }
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(cs->Family(), s.family);
    EXPECT_EQ(cs->ComponentCount(), s.components);
  }
}

}  // namespace
