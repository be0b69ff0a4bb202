/*
 * Tests for how the renderer turns content streams into text runs, driven through the Harness of a
 * fake font and a recording sink. A table of show cases checks the text, X, width and order of
 * runs and next-match flags. Further tests check each run's matrix and box, composite, vertical
 * and Type 3 fonts, a failing font, graphics-state saving, operand numbers, very large content,
 * and that content fed in small chunks gives the same runs as content read whole. X, widths and
 * offsets are in thousandths of the font size: the run matrix scales them by size / 1000, so at
 * size 10 a width of 500 is 5 units of text space.
 */
#include <gtest/gtest.h>

#include "CorvidPDFLibraryDiagnostics.h"

#include "RendererTestUtil.h"

using rendertest::Harness;
using TextRun = rendertest::Run;

namespace {

// Compares the six entries in the order eM11, eM12, eM21, eM22, eDx, eDy, each within 1e-9. want
// must hold at least six values, and what labels a failing entry.
void ExpectMat(const TPDFXForm& m, std::vector<double> want, const std::string& what) {
  const double got[6] = {m.eM11, m.eM12, m.eM21, m.eM22, m.eDx, m.eDy};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], want[k], 1e-9) << what << " entry " << k;
}

// Every run of a show: text, X, Width, and the order of runs and
// next-match flags.
struct ShowCase {
  const char* name;
  const char* content;
  // Turns on SetSplitWords, which cuts a run at a single space: "Hello World" gives "Hello" and
  // "World" with a false flag between them.
  bool splitWords;
  // Turns on SetSplitOnDoubleSpace: in "A  B" the run "A " keeps one space, so its width is 500 +
  // 250 = 750, and B starts after both spaces at 1000.
  bool splitDouble;
  std::vector<std::u16string> texts;
  // Start of each run in thousandths of the font size, measured from the text matrix the run
  // carries. Under 2 Tc at size 10 the spacing is 2 * 1000 / 10 = 200, so B starts at 500 + 200 =
  // 700.
  std::vector<double> x;
  // Width of each run, found by summing the FakeFont widths of its codes: 500 for each letter and
  // 250 for a space, so "Hello World" is 10 * 500 + 250 = 5250.
  std::vector<double> width;
  // The Recorder's trace: R for each run and T or F for each SetNextMatch call, in the order they
  // arrived. An empty string means the show reached the sink with nothing at all.
  const char* matches;
};

class Showing : public ::testing::TestWithParam<ShowCase> {};

// Each case's name becomes its test name through the lambda that closes the instantiation.
TEST_P(Showing, HandsOverTheRunsOfTheShow) {
  const ShowCase& c = GetParam();
  Harness h;
  h.Funnel.SetSplitWords(c.splitWords);
  h.Funnel.SetSplitOnDoubleSpace(c.splitDouble);
  auto& rec = h.Run(c.content);
  // Fails before the loop if the run count differs, because the loop indexes x and width by run.
  ASSERT_EQ(rec.Texts(), c.texts);
  for (std::size_t k = 0; k < rec.Runs.size(); ++k) {
    EXPECT_DOUBLE_EQ(rec.Runs[k].X, c.x[k]) << "run " << k;
    EXPECT_DOUBLE_EQ(rec.Runs[k].Width, c.width[k]) << "run " << k;
  }
  EXPECT_EQ(rec.Matches, c.matches);
}

// Worked traces for the cases below. In TJ, -250 moves B right by 250, so B starts at 500 + 250 =
// 750. With 2 Tw, the space widens by 200 to 450 and splits the run, so B starts at 500 + 450 =
// 950. Under 50 Tz, the -1000 counts as 500, so B starts at 1000. After a FEFF mark, the hex
// string yields two UTF-16 characters of 500 each. A character the output cannot hold comes out as
// '?'. A leading space under word splitting gives only a flag and then "A" at 250.
INSTANTIATE_TEST_SUITE_P(
    Cases, Showing,
    ::testing::Values(
        ShowCase{"HelloWorld",
                 "BT /F1 10 Tf 100 700 Td (Hello World) Tj ET",
                 false,
                 false,
                 {u"Hello World"},
                 {0},
                 {5250},
                 "R"},
        ShowCase{"HelloWorldSplit",
                 "BT /F1 10 Tf (Hello World) Tj ET",
                 true,
                 false,
                 {u"Hello", u"World"},
                 {0, 2750},
                 {2500, 2500},
                 "RFR"},
        ShowCase{"LeadingSpaceSplit",
                 "BT /F1 10 Tf ( A) Tj ET",
                 true,
                 false,
                 {u"A"},
                 {250},
                 {500},
                 "FR"},
        ShowCase{"TJNumberEndsRun",
                 "BT /F1 10 Tf [(A) -250 (B)] TJ ET",
                 false,
                 false,
                 {u"A", u"B"},
                 {0, 750},
                 {500, 500},
                 "RTR"},
        ShowCase{"LetterSpacing",
                 "BT /F1 10 Tf 2 Tc (AB) Tj ET",
                 false,
                 false,
                 {u"A", u"B"},
                 {0, 700},
                 {500, 500},
                 "RTRT"},
        ShowCase{"SpacedSpace",
                 "BT /F1 10 Tf 2 Tw (A B) Tj ET",
                 false,
                 false,
                 {u"A", u"B"},
                 {0, 950},
                 {500, 500},
                 "RTR"},
        ShowCase{"DoubleSpace",
                 "BT /F1 10 Tf (A  B) Tj ET",
                 false,
                 true,
                 {u"A ", u"B"},
                 {0, 1000},
                 {750, 500},
                 "RFR"},
        ShowCase{"HorizontalScaling",
                 "BT /F1 10 Tf 50 Tz [(A) -1000 (B)] TJ ET",
                 false,
                 false,
                 {u"A", u"B"},
                 {0, 1000},
                 {500, 500},
                 "RTR"},
        ShowCase{"FEFFHexString",
                 "BT /F1 10 Tf <FEFF00410042> Tj ET",
                 false,
                 false,
                 {u"AB"},
                 {0},
                 {1000},
                 "R"},
        ShowCase{"FEFFWithoutCodePageCharacter",
                 "BT /F1 10 Tf <FEFF0041263A> Tj ET",
                 false,
                 false,
                 {u"A?"},
                 {0},
                 {1000},
                 "R"},
        ShowCase{"EmptyArrayShowsNothing", "BT /F1 10 Tf [] TJ ET", false, false, {}, {}, {}, ""},
        ShowCase{"TjShowsOnlyItsString",
                 "BT /F1 10 Tf [(A) (B)] (C) Tj ET",
                 false,
                 false,
                 {u"C"},
                 {0},
                 {500},
                 "R"},
        ShowCase{"SizeZeroShowsNothing", "BT /F1 0 Tf (A) Tj ET", false, false, {}, {}, {}, ""},
        ShowCase{"QuoteOperators",
                 "BT /F1 10 Tf 12 TL (A) ' 0 0 (B) \" ET",
                 false,
                 false,
                 {u"A", u"B"},
                 {0, 0},
                 {500, 500},
                 "RR"},
        ShowCase{"CommentIsWhiteSpace",
                 "BT /F1 10 Tf % (X) Tj 5 Tz\n(A) Tj ET",
                 false,
                 false,
                 {u"A"},
                 {0},
                 {500},
                 "R"},
        ShowCase{"LastOneByteOperatorAfterString",
                 "BT /F1 10 Tf (A)'",
                 false,
                 false,
                 {u"A"},
                 {0},
                 {500},
                 "R"},
        ShowCase{"InlineImageDataIsNoText",
                 "BI /W 8 /H 1 /BPC 8 /CS /G ID BT (X)Tj EI BT /F1 10 Tf (A) Tj ET",
                 false,
                 false,
                 {u"A"},
                 {0},
                 {500},
                 "R"}),
    [](const auto& info) { return std::string(info.param.name); });

// A second show is added so that the text matrix after the first one can be checked. Mg scales by
// size / 1000 = 0.01 and translates by the Td offset. Y is the FakeFont descent of -200, and the
// height is the ascent minus the descent, 700 - (-200) = 900. The colour defaults to black.
// Offsets hold the start of each UTF-16 unit.
TEST(ShowBox, HelloWorldMatrixBoxOffsetsAndTextMatrix) {
  Harness h;
  auto& rec = h.Run("BT /F1 10 Tf 100 700 Td (Hello World) Tj (A) Tj ET");
  ASSERT_EQ(rec.Runs.size(), 2u);
  const TextRun& r = rec.Runs[0];
  ExpectMat(r.Mat, {0.01, 0, 0, 0.01, 100, 700}, "Mg");
  EXPECT_DOUBLE_EQ(r.Y, -200);
  EXPECT_DOUBLE_EQ(r.Height, 900);
  EXPECT_DOUBLE_EQ(r.Size, 10);
  EXPECT_EQ(r.Font, "F");
  EXPECT_EQ(r.Color, "#000000");
  EXPECT_EQ(r.Offsets,
            (std::vector<double>{0, 500, 1000, 1500, 2000, 2500, 2750, 3250, 3750, 4250, 4750}));
  // The second show starts where the advance of the first moved the text
  // matrix: 5250 units at size 10.
  ExpectMat(rec.Runs[1].Mat, {0.01, 0, 0, 0.01, 152.5, 700}, "after the show");
}

// Rise of 2 at size 10 adds 2 * 1000 / 10 = 200 to Y, giving 0. Scaling of 50 Tz halves only eM11,
// to 0.01 * 0.5. The colour 1 0 0 rg reaches the sink as #FF0000. Each BT runs its own Tf, so mode
// 3 and mode 0 are compared from the same start.
TEST(ShowBox, RiseScalingColourAndRenderingMode) {
  Harness h;
  auto& rec = h.Run(
      "BT /F1 10 Tf 2 Ts 50 Tz 1 0 0 rg (A) Tj ET "
      "BT /F1 10 Tf 3 Tr (A) Tj ET BT /F1 10 Tf 0 Tr (A) Tj ET");
  ASSERT_EQ(rec.Runs.size(), 3u);
  EXPECT_DOUBLE_EQ(rec.Runs[0].Y, -200 + 2 * 1000 / 10.0);
  ExpectMat(rec.Runs[0].Mat, {0.005, 0, 0, 0.01, 0, 0}, "scaled");
  EXPECT_EQ(rec.Runs[0].Color, "#FF0000");
  // Invisible text (mode 3) reaches the funnel with the same box.
  EXPECT_EQ(rec.Runs[1].X, rec.Runs[2].X);
  EXPECT_EQ(rec.Runs[1].Width, rec.Runs[2].Width);
  EXPECT_EQ(rec.Runs[1].Y, rec.Runs[2].Y);
}

TEST(ShowBox, HorizontalScalingMovesTheTextMatrixByTheScaledAdvance) {
  Harness h;
  // The run from the C show is the third one, and its eDx shows how far the TJ moved the text
  // matrix.
  auto& rec = h.Run("BT /F1 10 Tf 50 Tz [(A) -1000 (B)] TJ (C) Tj ET");
  ASSERT_EQ(rec.Runs.size(), 3u);
  // H = 1500 units (the adjustment entered halved), moved by 1500 * 10 /
  // 1000 * 0.5.
  EXPECT_DOUBLE_EQ(rec.Runs[2].Mat.eDx, 7.5);
}

// A size-0 show gives no run and no advance, so the later C still starts at eDx 0.
TEST(ShowBox, SizeZeroLeavesTheTextMatrix) {
  Harness h;
  auto& rec = h.Run("BT /F1 0 Tf (AAAA) Tj /F1 10 Tf (C) Tj ET");
  ASSERT_EQ(rec.Runs.size(), 1u);
  EXPECT_DOUBLE_EQ(rec.Runs[0].Mat.eDx, 0);
}

// With nothing selected, CurrentFont returns null. No Tf in this content selects a font again, so
// no run appears.
TEST(ShowBox, NoFontShowsNothing) {
  Harness h;
  h.Font.Selected = false;
  EXPECT_TRUE(h.Run("BT (A) Tj ET").Runs.empty());
}

// Code 1 maps to the three units "ffi" with width 900, shared as 300 per unit. The offsets are
// therefore A at 0, the units at 500, 800 and 1100, and B at 1400. The run width is 500 + 900 +
// 500 = 1900.
TEST(ShowBox, LigatureSharesItsWidthOverItsUnits) {
  Harness h;
  h.Font.Texts[0x01] = u"ffi";
  h.Font.Widths[0x01] = 900;
  auto& rec = h.Run("BT /F1 10 Tf (A\\001B) Tj ET");
  ASSERT_EQ(rec.Runs.size(), 1u);
  EXPECT_EQ(rec.Runs[0].Text, u"AffiB");
  EXPECT_EQ(rec.Runs[0].Offsets, (std::vector<double>{0, 500, 800, 1100, 1400}));
  EXPECT_DOUBLE_EQ(rec.Runs[0].Width, 1900);
}

// Code 2 has empty text but keeps its 500 advance, so B lands at 1000 with no offset entry for the
// glyph.
TEST(ShowBox, GlyphWithoutTextOnlyAdvances) {
  Harness h;
  h.Font.Texts[0x02] = u"";
  auto& rec = h.Run("BT /F1 10 Tf (A\\002B) Tj ET");
  ASSERT_EQ(rec.Runs.size(), 1u);
  EXPECT_EQ(rec.Runs[0].Text, u"AB");
  EXPECT_EQ(rec.Runs[0].Offsets, (std::vector<double>{0, 1000}));
}

// With 2 Tc each glyph is its own run, and the empty glyph makes none. Each glyph advances 500 +
// 200: A to 700, the empty one to 1400, where B starts.
TEST(ShowBox, GlyphWithoutTextMakesNoRunUnderLetterSpacing) {
  Harness h;
  h.Font.Texts[0x02] = u"";
  auto& rec = h.Run("BT /F1 10 Tf 2 Tc (A\\002B) Tj ET");
  EXPECT_EQ(rec.Texts(), (std::vector<std::u16string>{u"A", u"B"}));
  EXPECT_DOUBLE_EQ(rec.Runs[1].X, 1400);
}

// In a vertical composite font the glyphs of one show share X, so every offset is 0 and the run
// width is 0. The motion goes into eDy instead.
TEST(CompositeShow, VerticalFontStacksGlyphsAndMovesDown) {
  Harness h;
  h.Font.Font.IsComposite = true;
  h.Font.Font.Vertical = true;
  auto& rec = h.Run("BT /F1 10 Tf <00410042> Tj <0043> Tj ET");
  ASSERT_EQ(rec.Runs.size(), 2u);
  EXPECT_EQ(rec.Runs[0].Text, u"AB");
  EXPECT_EQ(rec.Runs[0].Offsets, (std::vector<double>{0, 0}));
  EXPECT_DOUBLE_EQ(rec.Runs[0].Width, 0);
  // Two glyphs of DW2 -1000 at size 10.
  EXPECT_DOUBLE_EQ(rec.Runs[1].Mat.eDy, -20);
}

// The codes are 0041, 3000, 0042 and 0005. Code 0005 has empty text and no width entry, yet it
// still gives a space unit. Composite widths are 1000 each, so the units sit at 0, 1000, 2000 and
// 3000.
TEST(CompositeShow, IdeographicSpaceAndUnmappedCodesBecomeSpaces) {
  Harness h;
  h.Font.Font.IsComposite = true;
  h.Font.Texts[0x0005] = u"";
  h.Font.Unfound[0x0005] = true;
  auto& rec = h.Run("BT /F1 10 Tf <0041300000420005> Tj ET");
  ASSERT_EQ(rec.Runs.size(), 1u);
  EXPECT_EQ(rec.Runs[0].Text, u"A B ");
  // The unmapped code has no width entry: a full em and no spacing.
  EXPECT_EQ(rec.Runs[0].Offsets, (std::vector<double>{0, 1000, 2000, 3000}));
}

// Code 0007 reaches the sink as a space unless SetOutputNonAscii(true) keeps it. Both settings run
// on a fresh Harness.
TEST(CompositeShow, ControlCharactersBecomeSpacesUnlessNonAsciiIsKept) {
  for (bool keep : {false, true}) {
    Harness h;
    h.Font.Font.IsComposite = true;
    h.Funnel.SetOutputNonAscii(keep);
    auto& rec = h.Run("BT /F1 10 Tf <00410007> Tj ET");
    ASSERT_EQ(rec.Runs.size(), 1u);
    EXPECT_EQ(rec.Runs[0].Text, keep ? std::u16string(u"A\u0007") : std::u16string(u"A "));
  }
}

// Composite glyphs under Tc each become a run whose width leaves out the spacing. B starts at 1000
// + 200. Each run is recorded between two true flags.
TEST(CompositeShow, LetterSpacingHandsOverEachGlyphWithoutItsSpacing) {
  Harness h;
  h.Font.Font.IsComposite = true;
  auto& rec = h.Run("BT /F1 10 Tf 2 Tc <00410042> Tj ET");
  ASSERT_EQ(rec.Runs.size(), 2u);
  EXPECT_DOUBLE_EQ(rec.Runs[0].Width, 1000);
  EXPECT_DOUBLE_EQ(rec.Runs[1].X, 1200);
  EXPECT_EQ(rec.Matches, "TRTTRT");
}

// The Type 3 FontMatrix is applied in place of the usual 1/1000. Ascent and descent are zeroed so
// only the widths matter, and A is given a width of 1000 glyph units.
TEST(Type3Show, SecondShowOnTheLineStartsAfterTheFirst) {
  Harness h;
  h.Font.Font.IsType3 = true;
  h.Font.Font.FontMatrix = TPDFXForm{0.001, 0, 0, 0.001, 0, 0};
  h.Font.Font.Ascent = h.Font.Font.Descent = 0;
  h.Font.Widths['A'] = 1000;
  auto& rec = h.Run("BT /T3 10 Tf 100 0 Td (A) Tj (B) Tj ET");
  ASSERT_EQ(rec.Runs.size(), 2u);
  // Glyph space of the 0.001 matrix: Mg scales by 10 * 0.001.
  ExpectMat(rec.Runs[0].Mat, {0.01, 0, 0, 0.01, 100, 0}, "first");
  EXPECT_DOUBLE_EQ(rec.Runs[0].Width, 1000);
  // The advance of 1000 glyph units is 10 units of text space at size 10,
  // not 10,000.
  ExpectMat(rec.Runs[1].Mat, {0.01, 0, 0, 0.01, 110, 0}, "second");
}

// The byte '!' makes FakeFont throw, so A is kept and B never comes. ErrorDesc starts with the
// exception text and then a token position.
TEST(Failure, StopsTheInterpretationAndKeepsWhatWasHandedOver) {
  Harness h;
  auto& rec = h.Run("BT /F1 10 Tf (A) Tj (!) Tj (B) Tj ET");
  EXPECT_EQ(rec.Texts(), std::vector<std::u16string>{u"A"});
  EXPECT_EQ(h.R.ErrorDesc().rfind("Rendering exception: bad CMap\r\nToken position ", 0), 0u)
      << h.R.ErrorDesc();
  // A later RenderContent on the same renderer clears the earlier error.
  h.Run("BT /F1 10 Tf (C) Tj ET");
  EXPECT_TRUE(h.R.ErrorDesc().empty());
}

// Each content string is paired with the expected CanvasMatrix. A Q with nothing saved leaves the
// matrix as it is. Each cm is applied before the current matrix, so a later scale by 2 leaves the
// earlier translation of 10 untouched.
TEST(GraphicsState, SaveTransformRestore) {
  struct Case {
    const char* content;
    std::vector<double> mat;
  } cases[] = {
      {"q 2 0 0 2 0 0 cm Q", {1, 0, 0, 1, 0, 0}},
      {"Q", {1, 0, 0, 1, 0, 0}},
      {"2 0 0 2 5 5 cm q 3 0 0 3 0 0 cm Q", {2, 0, 0, 2, 5, 5}},
      {"2 0 0 2 5 5 cm Q Q", {2, 0, 0, 2, 5, 5}},
      {"1 0 0 1 10 0 cm 2 0 0 2 0 0 cm", {2, 0, 0, 2, 10, 0}},
  };
  for (const Case& c : cases) {
    Harness h;
    h.Run(c.content);
    ExpectMat(h.R.CanvasMatrix(), c.mat, c.content);
  }
}

// Q restores size 10 and a spacing of 0, so AB stays one run at scale 0.01 instead of splitting
// under 5 Tc.
TEST(GraphicsState, TextStateIsSavedAndRestored) {
  Harness h;
  auto& rec = h.Run("BT /F1 10 Tf q /F1 20 Tf 5 Tc Q (AB) Tj ET");
  ASSERT_EQ(rec.Runs.size(), 1u);
  EXPECT_DOUBLE_EQ(rec.Runs[0].Mat.eM11, 0.01);
  EXPECT_EQ(rec.Runs[0].Text, u"AB");
}

// A million unmatched q operators are followed by a TJ array of a million numbers and then a
// million Q operators. Each 1 in the array moves the following text left by one unit.
TEST(GraphicsState, MillionSavesAndAMillionElementArrayStayBounded) {
  std::string content;
  for (int k = 0; k < 1000000; ++k) content += "q ";
  content += "BT /F1 10 Tf [";
  for (int k = 0; k < 1000000; ++k) content += "1 ";
  content += "(A)] TJ ET";
  for (int k = 0; k < 1000000; ++k) content += " Q";
  Harness h;
  auto& rec = h.Run(content);
  ASSERT_EQ(rec.Runs.size(), 1u);
  // A million adjustments of 1 unit each moved the run left.
  EXPECT_DOUBLE_EQ(rec.Runs[0].X, -1000000);
}

// ContentNumber takes the leading numeric text and skips leading spaces. Repeated minus signs read
// as one minus. The exponent is not read, so "1.5e3" gives 1.5, and trailing letters are dropped.
// A plus sign, a name, a string or empty text give 0.
TEST(Numbers, OperandsReadAsNumbers) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"5", 5},  {"5.", 5},  {".5", 0.5}, {"-3.25", -3.25}, {"--2", -2}, {"1.5e3", 1.5},
               {"+5", 0}, {"/F1", 0}, {"(7)", 0},  {"", 0},          {"  7", 7},  {"12abc", 12}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ContentNumber(c.text), c.value) << c.text;
}

// Since "+5" reads as 0, the scaling is 0 and eM11 becomes 0.
TEST(Numbers, PlusSignedScalingFlattensTheRun) {
  Harness h;
  auto& rec = h.Run("BT /F1 10 Tf +5 Tz (A) Tj ET");
  ASSERT_EQ(rec.Runs.size(), 1u);
  EXPECT_DOUBLE_EQ(rec.Runs[0].Mat.eM11, 0);
}

}  // namespace

namespace {

// Counts runs without keeping them.
class Counter : public TKPLTextRunSink {
 public:
  // Checks that each run carries one offset for each UTF-16 unit, and counts runs and units
  // without keeping their text.
  void AddText(const TPDFXForm&, std::u16string_view AText, const TPDFTextColor&, std::string_view,
               double, double, double, double, double,
               std::span<const double> ADXoffsets) override {
    ++Runs;
    Units += AText.size();
    EXPECT_EQ(ADXoffsets.size(), AText.size());
  }
  void SetNextMatch(bool) override {}
  std::size_t Runs = 0;
  std::size_t Units = 0;
};

// Uses a bare renderer with the Counter in place of the Harness, so that a million runs are not
// stored. The scope routes warnings into trail while the content renders.
TEST(Bounds, MillionShowsAndAMegabyteString) {
  std::string content = "BT /F1 10 Tf ";
  for (int k = 0; k < 1000000; ++k) content += "(a)Tj ";
  content += "(" + std::string(1 << 20, 'b') + ") Tj ET";
  rendertest::FakeFont font;
  TPDFTextFunnel funnel;
  Counter counter;
  TPDFRenderer r(&font);
  r.SetTextFunnel(&funnel);
  r.SetTextRunSink(&counter);
  TPDFDiagnostics trail;
  TPDFDiagnosticsScope scope(&trail);
  r.RenderContent(content, nullptr);
  // Every show is handed over until the page's shown bytes run out in the
  // long string: it is cut there and the page stops, saying so.
  EXPECT_EQ(counter.Runs, 1000001u);
  EXPECT_EQ(counter.Units, kpl_limits::kMaxPageShownBytes);
  EXPECT_FALSE(r.ErrorDesc().empty());
  // The cut, then the stop of the content it causes.
  ASSERT_EQ(trail.Total(), 2u);
  EXPECT_EQ(trail.Kept()[0].Text, "page cut: shown text beyond the page's limit");
  EXPECT_EQ(trail.Kept()[1].Text.rfind("content stopped at byte ", 0), 0u);
}

// Content read in pieces gives the runs of the content read whole: tokens,
// strings, operands pending before their operator (a TJ array, the six of
// Tm), an inline image and a comment cut by a piece's edge, and a string
// longer than the page may show.
TEST(Pieces, GiveTheRunsOfTheWholeContent) {
  const std::string image = "BI /W 4 /H 2 /CS /G /BPC 8 ID \x01\x02\x03\x04 EI \x05\x06\x07\x08 EI Q";
  const std::string contents[] = {
      "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Hello) Tj 0 -12 Td [(Wo) -250 (rld)] TJ ET",
      "BT /F1 10 Tf 5 6 (quoted) \" (next) ' % a comment (not shown) Tj\r(after) Tj ET",
      "q " + image + " BT /F1 10 Tf (behind the image) Tj ET",
      "BT /F1 10 Tf [" + std::string(2000, ' ') + "(A) 100 (B) -100 (C)] TJ ET",
      "BT /F1 10 Tf (" + std::string(3 << 20, 'x') + ") Tj ET",
      "BT /F1 10 Tf 1 2 3 4 5 6 7 8 9 10 Tm <41424344> Tj /Unknown 1 2 ET (after ET) Tj",
  };
  for (const std::string& content : contents) {
    rendertest::Harness whole;
    // A chunk one byte longer than the content makes the reference renderer read it in one piece.
    whole.R.SetContentChunk(content.size() + 1);
    const rendertest::Recorder& expected = whole.Run(content);
    for (std::size_t chunk : {1, 2, 5, 16, 333}) {
      // Contents over 100000 bytes, such as the 3 MiB string, run only with chunk 333.
      if (content.size() > 100000 && chunk < 333) continue;
      rendertest::Harness pieces;
      pieces.R.SetContentChunk(chunk);
      const rendertest::Recorder& got = pieces.Run(content);
      const std::string what = content.substr(0, 30) + " / " + std::to_string(chunk);
      EXPECT_EQ(got.Texts(), expected.Texts()) << what;
      EXPECT_EQ(got.Matches, expected.Matches) << what;
      ASSERT_EQ(got.Runs.size(), expected.Runs.size()) << what;
      for (std::size_t k = 0; k < got.Runs.size(); ++k) {
        EXPECT_EQ(got.Runs[k].X, expected.Runs[k].X) << what;
        EXPECT_EQ(got.Runs[k].Offsets, expected.Runs[k].Offsets) << what;
        EXPECT_EQ(got.Runs[k].Mat.eDx, expected.Runs[k].Mat.eDx) << what;
        EXPECT_EQ(got.Runs[k].Mat.eDy, expected.Runs[k].Mat.eDy) << what;
      }
      // The error text must match too: both stop at the same place, and in the last content both
      // report the same way.
      EXPECT_EQ(pieces.R.ErrorDesc(), whole.R.ErrorDesc()) << what;
    }
  }
}

}  // namespace
