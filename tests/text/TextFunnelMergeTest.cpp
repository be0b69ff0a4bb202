// Merging runs into blocks, and the runs the funnel drops.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "CorvidPDFLibraryCommon.h"
#include "TextFunnelTestUtil.h"
#include "text/CorvidPDFLibraryTextFunnel.h"

namespace {

using funnel_test::BlockTexts;
using funnel_test::FeedAll;
using funnel_test::Narrow;
using funnel_test::TextRun;

// At font size 12 the continuation limit is 1.2, the word-gap threshold 12
// and the close-gap limit 1.8.
TextRun Hello() { return TextRun{u"Hello", 100, 700, 30}; }
// Hello spans x 100 to 130 at size 12, so the gap before a run from WorldAt is X minus 130. For
// example, 131 leaves a gap of 1, inside the 1.2 continuation limit. 131.5 leaves 1.5, inside the
// 1.8 close-gap limit, so no blank is added. 131.9 leaves 1.9, which gets a blank. 142.5 leaves
// 12.5, beyond the threshold of 12, so it starts its own block.
TextRun WorldAt(double X, double Y = 700) { return TextRun{u"World", X, Y, 30}; }

// One merge scenario. Setup may be null, which keeps the funnel's defaults. Blocks lists the
// expected block texts in the order BlockTexts returns them; an empty list means every run was
// dropped.
struct MergeCase {
  const char* Name;
  std::function<void(TPDFTextFunnel&)> Setup;
  std::vector<TextRun> Runs;
  std::vector<std::u16string> Blocks;
};

class TextFunnelMerge : public ::testing::TestWithParam<MergeCase> {};

// A fresh funnel for each case, so no blocks or flags carry over from one case to the next.
TEST_P(TextFunnelMerge, BuildsTheExpectedBlocks) {
  const MergeCase& C = GetParam();
  TPDFTextFunnel F;
  if (C.Setup) C.Setup(F);
  FeedAll(F, C.Runs);
  EXPECT_EQ(BlockTexts(F), C.Blocks);
}

// These helpers take the run by value and return the changed copy, so a case can be written inline
// inside an initializer list.
TextRun WithFont(TextRun R, std::string Font) {
  R.Font = std::move(Font);
  return R;
}

TextRun WithColor(TextRun R, std::string Color) {
  R.Color = std::move(Color);
  return R;
}

TextRun Unmatched(TextRun R) {
  R.Unmatched = true;
  return R;
}

TextRun WithSize(TextRun R, double Size) {
  R.Size = Size;
  return R;
}

// "lo" drawn through a sheared (italic) matrix that still starts at (118, 700).
TextRun ItalicLo() {
  TextRun R{u"lo", 118, 0, 12};
  R.Mat = TPDFXForm{1, 0, 0.2, 1, 0, 700};
  return R;
}

// Shared Setup callbacks, each switching on one option before any run is fed.
const auto kIgnoreFont = [](TPDFTextFunnel& F) { F.SetIgnoreFont(true); };
const auto kIgnoreColor = [](TPDFTextFunnel& F) { F.SetIgnoreColor(true); };
const auto kIgnoreBlocks = [](TPDFTextFunnel& F) { F.SetIgnoreBlocks(true); };
const auto kSplitWords = [](TPDFTextFunnel& F) { F.SetSplitWords(true); };
const auto kSpecialMatch = [](TPDFTextFunnel& F) { F.SetSpecialMatch(true); };

// Each case probes one side of a distance limit. The baseline cases differ only in y: 702 is two
// units off and gives a separate block, while 701.9 still merges, with a blank. A run starting at
// 110, inside Hello on its baseline, joins with no blank; one starting at 95, left of the block,
// does not join. With word-gap factor 1.4, a gap of 20, beyond the default threshold of 12, is
// still joined with a blank.
INSTANTIATE_TEST_SUITE_P(
    Distances, TextFunnelMerge,
    ::testing::Values(
        MergeCase{"ContinuationAtTheEnd",
                  nullptr,
                  {TextRun{u"Hel", 100, 700, 18}, TextRun{u"lo", 118, 700, 12}},
                  {u"Hello"}},
        MergeCase{"OneUnitIsAContinuation", nullptr, {Hello(), WorldAt(131)}, {u"HelloWorld"}},
        MergeCase{"CloseGapJoinsWithoutBlank", nullptr, {Hello(), WorldAt(131.5)}, {u"HelloWorld"}},
        MergeCase{"JustOverTheCloseLimitGetsABlank",
                  nullptr,
                  {Hello(), WorldAt(131.9)},
                  {u"Hello World"}},
        MergeCase{"WordGapGetsABlank", nullptr, {Hello(), WorldAt(135)}, {u"Hello World"}},
        MergeCase{"JustBelowTheThreshold", nullptr, {Hello(), WorldAt(141.5)}, {u"Hello World"}},
        MergeCase{
            "BeyondTheThresholdNoMerge", nullptr, {Hello(), WorldAt(142.5)}, {u"Hello", u"World"}},
        MergeCase{"BaselinesTwoApart", nullptr, {Hello(), WorldAt(135, 702)}, {u"Hello", u"World"}},
        MergeCase{"BaselinesJustUnderTwoApart",
                  nullptr,
                  {Hello(), WorldAt(130, 701.9)},
                  {u"Hello World"}},
        MergeCase{"StartInsideTheBlockOnItsBaseline",
                  nullptr,
                  {Hello(), TextRun{u"X", 110, 700, 6}},
                  {u"HelloX"}},
        MergeCase{
            "StartLeftOfTheBlock", nullptr, {Hello(), TextRun{u"X", 95, 700, 6}}, {u"Hello", u"X"}},
        // The distances are measured in the arriving run's font size: at 60
        // the continuation limit is 6, so a gap of 5 continues the block.
        MergeCase{"RunSizeSetsTheDistances",
                  nullptr,
                  {Hello(), WithSize(WorldAt(135), 60)},
                  {u"HelloWorld"}},
        MergeCase{"LargerWordGapFactor",
                  [](TPDFTextFunnel& F) { F.SetWordGap(1.4); },
                  {Hello(), WorldAt(150)},
                  {u"Hello World"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    Compatibility, TextFunnelMerge,
    ::testing::Values(
        MergeCase{"DifferentFonts",
                  nullptr,
                  {TextRun{u"Hel", 100, 700, 18}, WithFont(TextRun{u"lo", 118, 700, 12}, "F2")},
                  {u"Hel", u"lo"}},
        MergeCase{"DifferentFontsIgnored",
                  kIgnoreFont,
                  {TextRun{u"Hel", 100, 700, 18}, WithFont(TextRun{u"lo", 118, 700, 12}, "F2")},
                  {u"Hello"}},
        MergeCase{
            "DifferentColours",
            nullptr,
            {TextRun{u"Hel", 100, 700, 18}, WithColor(TextRun{u"lo", 118, 700, 12}, "#FF0000")},
            {u"Hel", u"lo"}},
        MergeCase{
            "DifferentColoursIgnored",
            kIgnoreColor,
            {TextRun{u"Hel", 100, 700, 18}, WithColor(TextRun{u"lo", 118, 700, 12}, "#FF0000")},
            {u"Hello"}},
        MergeCase{"DifferentMatrices",
                  nullptr,
                  {TextRun{u"Hel", 100, 700, 18}, ItalicLo()},
                  {u"Hel", u"lo"}},
        MergeCase{"DifferentMatricesIgnored",
                  kIgnoreBlocks,
                  {TextRun{u"Hel", 100, 700, 18}, ItalicLo()},
                  {u"Hello"}},
        MergeCase{"NextMatchForbidden",
                  nullptr,
                  {TextRun{u"Hel", 100, 700, 18}, Unmatched(TextRun{u"lo", 118, 700, 12})},
                  {u"Hel", u"lo"}},
        // A run of one NUL is dropped and leaves the forbidden match in force.
        MergeCase{"NulRunKeepsTheMatchFlag",
                  nullptr,
                  {TextRun{u"Hel", 100, 700, 18},
                   Unmatched(TextRun{std::u16string(1, u'\0'), 118, 700, 6}),
                   TextRun{u"lo", 118, 700, 12}},
                  {u"Hel", u"lo"}},
        MergeCase{"FirstCompatibleBlockInCreationOrder",
                  nullptr,
                  {TextRun{u"A", 100, 700, 30}, Unmatched(TextRun{u"B", 120.5, 700.5, 10}),
                   TextRun{u"C", 130.4, 700.3, 6}},
                  {u"AC", u"B"}},
        MergeCase{"SplitWordsGapMakesANewBlock",
                  kSplitWords,
                  {Hello(), WorldAt(135)},
                  {u"Hello", u"World"}},
        MergeCase{
            "SplitWordsCloseGapJoins", kSplitWords, {Hello(), WorldAt(131.5)}, {u"HelloWorld"}},
        MergeCase{"SpecialMatchOnlyTheNewestBlock",
                  kSpecialMatch,
                  {TextRun{u"Hel", 100, 700, 18}, TextRun{u"X", 300, 500, 6},
                   TextRun{u"lo", 118, 700, 12}},
                  {u"Hel", u"X", u"lo"}},
        MergeCase{"WithoutSpecialMatchAnyBlock",
                  nullptr,
                  {TextRun{u"Hel", 100, 700, 18}, TextRun{u"X", 300, 500, 6},
                   TextRun{u"lo", 118, 700, 12}},
                  {u"Hello", u"X"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Sets only the off-diagonal entries, with no translation, so the run's start point is unchanged
// and only its direction or shear differs.
TextRun Rotated(TextRun R, double M12, double M21) {
  R.Mat = TPDFXForm{1, M12, M21, 1, 0, 0};
  return R;
}

// Runs the funnel drops before merging. With IgnoreRotated, "a" (off-diagonal 0.005) is dropped,
// while "b" (−1) and "c" (0.5) are kept. With IgnoreOverlaps, the repeated "Hello" and "Other"
// over the first block are dropped, and so is the blank run at (400, 400).
INSTANTIATE_TEST_SUITE_P(Drops, TextFunnelMerge,
                         ::testing::Values(MergeCase{"EmptyAfterNulRemoval",
                                                     nullptr,
                                                     {TextRun{std::u16string(2, u'\0'), 100, 700,
                                                              12}},
                                                     {}},
                                           MergeCase{
                                               "TrimWhitespaceAllBlanks",
                                               [](TPDFTextFunnel& F) { F.SetTrimWhitespace(true); },
                                               {TextRun{u"   ", 100, 700, 18}},
                                               {}},
                                           MergeCase{"BlanksKeptWithoutTrim",
                                                     nullptr,
                                                     {TextRun{u"   ", 100, 700, 18}},
                                                     {u"   "}},
                                           MergeCase{"UnderscoreLine",
                                                     [](TPDFTextFunnel& F) {
                                                       // "____" holds only underscores and is dropped;
                                                       // "_a_" has another character and is kept.
                                                       F.SetRemoveUnderscoreLines(true);
                                                     },
                                                     {TextRun{u"____", 100, 700, 24},
                                                      TextRun{u"_a_", 100, 600, 18}},
                                                     {u"_a_"}},
                                           MergeCase{
                                               "RotatedWithShearDropped",
                                               [](TPDFTextFunnel& F) { F.SetIgnoreRotated(true); },
                                               {Rotated(TextRun{u"a", 100, 700, 6}, 0, 0.005),
                                                Rotated(TextRun{u"b", 100, 600, 6}, 0, -1),
                                                Rotated(TextRun{u"c", 100, 500, 6}, 0.5, 0)},
                                               {u"b", u"c"}},
                                           MergeCase{"RotatedKeptWithoutOption",
                                                     nullptr,
                                                     {Rotated(TextRun{u"a", 100, 700, 6}, 0, 0.5)},
                                                     {u"a"}},
                                           MergeCase{"AreaPerRunBoundsInclusive",
                                                     [](TPDFTextFunnel& F) {
                                                       // The area spans x 0 to 300 and y 600 to 800. A run
                                                       // is kept when its start lies inside or on the
                                                       // bounds, so "edge" at (300, 800) stays, while y
                                                       // 599, y 801 and x 301 fall out.
                                                       F.SetArea(0, 800, 300, 200);
                                                     },
                                                     {TextRun{u"in", 100, 700, 12},
                                                      TextRun{u"low", 100, 599, 12},
                                                      TextRun{u"high", 100, 801, 12},
                                                      TextRun{u"right", 301, 700, 12},
                                                      TextRun{u"edge", 300, 800, 12}},
                                                     {u"in", u"edge"}},
                                           MergeCase{
                                               "IgnoreOverlapsDropsARunOverABlock",
                                               [](TPDFTextFunnel& F) { F.SetIgnoreOverlaps(true); },
                                               {Hello(), TextRun{u"Hello", 100.5, 700.2, 30},
                                                TextRun{u"Other", 100.5, 700.2, 30},
                                                TextRun{u"  ", 400, 400, 12}},
                                               {u"Hello"}},
                                           MergeCase{"IgnoreDuplicatesKeepsDifferentText",
                                                     [](TPDFTextFunnel& F) {
                                                       // Together with IgnoreDuplicates, only a run
                                                       // repeating the overlapped block's text is dropped,
                                                       // so "Other" survives as its own block.
                                                       F.SetIgnoreOverlaps(true);
                                                       F.SetIgnoreDuplicates(true);
                                                     },
                                                     {Hello(), TextRun{u"Hello", 100.5, 700.2, 30},
                                                      TextRun{u"Other", 100.5, 700.2, 30}},
                                                     {u"Hello", u"Other"}}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Character positions and corners after each kind of merge.
struct PositionCase {
  // Positions is the expected DXoffsets of the first block. P2X is the expected right x shared by
  // corners P2 and P3.
  const char* Name;
  bool SplitWords;
  std::vector<TextRun> Runs;
  std::u16string Text;
  std::vector<double> Positions;
  double P2X;
};

class TextFunnelPositions : public ::testing::TestWithParam<PositionCase> {};

// No offsets are given, so a run's width is split evenly among its characters: "Hel" 18 wide gives
// 100, 106 and 112. P3.Y of 710 is 10 above the 700 baseline.
TEST_P(TextFunnelPositions, AppendsThePositionsOfEachMergeKind) {
  const PositionCase& C = GetParam();
  TPDFTextFunnel F;
  F.SetSplitWords(C.SplitWords);
  FeedAll(F, C.Runs);
  ASSERT_GE(F.BlockCount(), 1);
  const TPDFTextFunnelBlock B = F.GetBlock(0);
  EXPECT_EQ(B.Text, C.Text);
  EXPECT_EQ(B.DXoffsets, C.Positions);
  EXPECT_DOUBLE_EQ(B.P2.X, C.P2X);
  EXPECT_DOUBLE_EQ(B.P3.X, C.P2X);
  EXPECT_DOUBLE_EQ(B.P1.X, 100);  // the first run's corner stays
  EXPECT_DOUBLE_EQ(B.P4.X, 100);
  EXPECT_DOUBLE_EQ(B.P3.Y, 710);
}

// For WordGap, "ab" ends at 112 and "cd" starts at 117; the inserted blank takes the old end 112.
// For CloseGap there is no blank and "cd" keeps its own 113.5. With SplitWords, the joined "c" is
// placed at the block's end, 112, instead of 113.5.
INSTANTIATE_TEST_SUITE_P(
    Merges, TextFunnelPositions,
    ::testing::Values(
        PositionCase{
            "NewBlock", false, {TextRun{u"Hel", 100, 700, 18}}, u"Hel", {100, 106, 112}, 118},
        PositionCase{"Continuation",
                     false,
                     {TextRun{u"Hel", 100, 700, 18}, TextRun{u"lo", 118.5, 700, 12}},
                     u"Hello",
                     {100, 106, 112, 118.5, 124.5},
                     130.5},
        PositionCase{"WordGap",
                     false,
                     {TextRun{u"ab", 100, 700, 12}, TextRun{u"cd", 117, 700, 12}},
                     u"ab cd",
                     {100, 106, 112, 117, 123},
                     129},
        PositionCase{"CloseGap",
                     false,
                     {TextRun{u"ab", 100, 700, 12}, TextRun{u"cd", 113.5, 700, 12}},
                     u"abcd",
                     {100, 106, 113.5, 119.5},
                     125.5},
        PositionCase{"CloseGapSplitWords",
                     true,
                     {TextRun{u"ab", 100, 700, 12}, TextRun{u"cd", 113.5, 700, 12}},
                     u"abcd",
                     {100, 106, 112, 119.5},
                     125.5}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// SetNextMatch(false) clears Match. The NUL-only run is dropped without resetting it, so "lo"
// still opens a second block, after which Match is true again.
TEST(TextFunnelTest, NulRunLeavesBlocksAndMatchFlagAlone) {
  TPDFTextFunnel F;
  FeedAll(F, {TextRun{u"Hel", 100, 700, 18}});
  F.SetNextMatch(false);
  FeedAll(F, {TextRun{std::u16string(1, u'\0'), 118, 700, 6}});
  EXPECT_EQ(F.BlockCount(), 1);
  EXPECT_FALSE(F.Match());
  FeedAll(F, {TextRun{u"lo", 118, 700, 12}});
  EXPECT_TRUE(F.Match());
  EXPECT_EQ(F.BlockCount(), 2);
}

// The NUL is removed from the text but the offset list is not shortened with it. "b" therefore
// takes the second offset, 5, giving 105 rather than 110.
TEST(TextFunnelTest, NulCharactersKeepTheirOffsetsUncompacted) {
  TPDFTextFunnel F;
  FeedAll(
      F,
      {TextRun{std::u16string(u"a\0b", 3), 100, 700, 15, 10, 12, "F1", "#000000", {}, {0, 5, 10}}});
  const TPDFTextFunnelBlock B = F.GetBlock(0);
  EXPECT_EQ(B.Text, u"ab");
  EXPECT_EQ(B.DXoffsets, (std::vector<double>{100, 105}));
}

// Three characters but two offsets: the third reuses the last offset, 6.
TEST(TextFunnelTest, MissingOffsetsRepeatTheLastOne) {
  TPDFTextFunnel F;
  FeedAll(F, {TextRun{u"abc", 100, 700, 18, 10, 12, "F1", "#000000", {}, {0, 6}}});
  EXPECT_EQ(F.GetBlock(0).DXoffsets, (std::vector<double>{100, 106, 106}));
}

// P1X and P2X are the expected left and right x of the trimmed block.
struct TrimCase {
  const char* Name;
  std::u16string Text;
  double Width;
  double P1X, P2X;
};

class TextFunnelTrim : public ::testing::TestWithParam<TrimCase> {};

// Offsets 0, 6, 12, … from X = 100: the kept part starts at the first
// non-blank and ends where the next character starts (or at the run's end).
TEST_P(TextFunnelTrim, CutsBlanksAndShiftsTheStart) {
  const TrimCase& C = GetParam();
  TPDFTextFunnel F;
  F.SetTrimWhitespace(true);
  FeedAll(F, {TextRun{C.Text, 100, 700, C.Width}});
  ASSERT_EQ(F.BlockCount(), 1);
  const TPDFTextFunnelBlock B = F.GetBlock(0);
  EXPECT_EQ(B.Text, u"ab");
  EXPECT_DOUBLE_EQ(B.P1.X, C.P1X);
  EXPECT_DOUBLE_EQ(B.P2.X, C.P2X);
  EXPECT_EQ(B.DXoffsets, (std::vector<double>{C.P1X, C.P1X + 6}));
}

INSTANTIATE_TEST_SUITE_P(Cases, TextFunnelTrim,
                         ::testing::Values(TrimCase{"BothEnds", u"  ab ", 30, 112, 124},
                                           TrimCase{"LeadingOnly", u"  ab", 24, 112, 124},
                                           TrimCase{"TrailingOnly", u"ab  ", 24, 100, 112},
                                           TrimCase{"None", u"ab", 12, 100, 112}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// P1X and P2X are the expected block edges after cutting.
struct AreaTrimCase {
  const char* Name;
  double X, Y;
  std::u16string Kept;  // empty: dropped
  double P1X, P2X;
};

class TextFunnelAreaTrim : public ::testing::TestWithParam<AreaTrimCase> {};

// Area x 0 … 300, y 600 … 800; "abcd" with characters 6 units apart.
TEST_P(TextFunnelAreaTrim, KeepsTheCharactersStrictlyInside) {
  const AreaTrimCase& C = GetParam();
  TPDFTextFunnel F;
  F.SetArea(0, 800, 300, 200);
  F.SetTrimCharsOutsideArea(true);
  FeedAll(F, {TextRun{u"abcd", C.X, C.Y, 24}});
  if (C.Kept.empty()) {
    EXPECT_EQ(F.BlockCount(), 0);
    return;
  }
  ASSERT_EQ(F.BlockCount(), 1);
  const TPDFTextFunnelBlock B = F.GetBlock(0);
  EXPECT_EQ(B.Text, C.Kept);
  EXPECT_DOUBLE_EQ(B.P1.X, C.P1X);
  EXPECT_DOUBLE_EQ(B.P2.X, C.P2X);
  EXPECT_DOUBLE_EQ(B.DXoffsets[0], C.P1X);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextFunnelAreaTrim,
                         ::testing::Values(AreaTrimCase{"Inside", 100, 700, u"abcd", 100, 124},
                                           AreaTrimCase{"RightEndCut", 290, 700, u"ab", 290, 302},
                                           AreaTrimCase{"LeftEndCut", -10, 700, u"cd", 2, 14},
                                           AreaTrimCase{"LeftEdgeIsOutside", 0, 700, u"bcd", 6, 24},
                                           AreaTrimCase{"AllOutside", 320, 700, u"", 0, 0},
                                           AreaTrimCase{"OnTheTopEdge", 100, 800, u"", 0, 0},
                                           AreaTrimCase{"OnTheBottomEdge", 100, 600, u"", 0, 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A run marked rotated is tested against a block whose right tenth is cut
// off, so a centre in that tenth is no overlap.
TEST(TextFunnelTest, RotatedRunOverlapIgnoresTheBlocksRightTenth) {
  // The probe starts at 123 inside the Hello block on its baseline, and is marked unmatched so it
  // cannot merge into it. Its centre, 128, lies in the block's right tenth, 127 to 130. Upright,
  // it counts as an overlap and is dropped, leaving one block. A shear of 0.001 marks it rotated,
  // the tenth is cut off, and it is kept, giving two blocks.
  for (const bool Sheared : {false, true}) {
    TPDFTextFunnel F;
    F.SetIgnoreOverlaps(true);
    F.SetIgnoreRotated(true);
    TextRun Probe{u"x", 123, 700, 10};
    if (Sheared) Probe.Mat = TPDFXForm{1, 0.001, 0, 1, 0, 0};
    Probe.Unmatched = true;
    FeedAll(F, {Hello(), Probe});  // centre x 128, block 100 … 130
    EXPECT_EQ(F.BlockCount(), Sheared ? 2 : 1) << (Sheared ? "rotated" : "upright");
  }
}

// A quarter turn: positions follow the run's y, the base position.
TEST(TextFunnelTest, QuarterTurnUsesTheBaseY) {
  TPDFTextFunnel F;
  TextRun R{u"AB", 0, 0, 20};
  R.Mat = TPDFXForm{0, 1, -1, 0, 300, 100};
  FeedAll(F, {R});
  const TPDFTextFunnelBlock B = F.GetBlock(0);
  EXPECT_EQ(B.DXoffsets, (std::vector<double>{100, 100}));
  EXPECT_DOUBLE_EQ(B.P2.Y, 120);
  EXPECT_EQ(B.MatDump, "01-10");
}

// With font and colour ignored, the second run merges, but the block keeps the first run's font,
// colour, size and matrix.
TEST(TextFunnelTest, BlockKeepsTheFirstRunsAttributes) {
  TPDFTextFunnel F;
  TextRun First{u"Hel", 100, 700, 18, 10, 9.5, "Arial", "#112233"};
  TextRun Second{u"lo", 118, 700, 12, 10, 12, "Other", "#445566"};
  F.SetIgnoreFont(true);
  F.SetIgnoreColor(true);
  FeedAll(F, {First, Second});
  ASSERT_EQ(F.BlockCount(), 1);
  const TPDFTextFunnelBlock B = F.GetBlock(0);
  EXPECT_EQ(B.FontName, "Arial");
  EXPECT_EQ(B.Color, "#112233");
  EXPECT_EQ(B.TextSize, 9.5);
  EXPECT_EQ(B.MatDump, "1001");
  // An index beyond the blocks yields an empty block rather than an error.
  EXPECT_EQ(Narrow(F.GetBlock(5).Text), "");  // out of range: an empty block
}

// UpdateSList builds the working order that SListCount and TextBlock read.
TEST(TextFunnelTest, ClearDropsBlocksAndTheWorkingOrder) {
  TPDFTextFunnel F;
  FeedAll(F, {Hello()});
  F.UpdateSList();
  EXPECT_EQ(F.SListCount(), 1);
  F.Clear();
  EXPECT_EQ(F.BlockCount(), 0);
  EXPECT_EQ(F.SListCount(), 0);
  // Once Clear has run, the working order is empty too, and indexing it throws EKPLError.
  EXPECT_THROW(F.TextBlock(0), EKPLError);
  // Merging starts afresh: the old block's end no longer attracts runs.
  FeedAll(F, {WorldAt(130), TextRun{u"!", 160, 700, 6}});
  EXPECT_EQ(BlockTexts(F), (std::vector<std::u16string>{u"World!"}));
}

// The y values are flipped by the page height. Top is 792 − 690.5 = 101.5, rounded to 102; Bottom
// is 792 − 681.5 = 110.5, rounded to 110. Left 100.5 becomes 100 and Right 111.5 becomes 112,
// giving Width 12, Height 8 and centres of 106.
TEST(TextFunnelTest, LayoutValuesRoundHalvesToEven) {
  TPDFTextFunnel F;
  F.SetPageHeight(792);
  FeedAll(F, {TextRun{u"ab", 100.5, 681.5, 11, 9}});  // P3 = (111.5, 690.5)
  F.UpdateSList();
  const TPDFTextFunnelBlock& B = F.TextBlock(0);
  EXPECT_EQ(B.Left, 100);
  EXPECT_EQ(B.Right, 112);
  EXPECT_EQ(B.Top, 102);     // 101.5
  EXPECT_EQ(B.Bottom, 110);  // 110.5
  EXPECT_EQ(B.Width, 12);
  EXPECT_EQ(B.Height, 8);
  EXPECT_EQ(B.VCentre, 106);
  EXPECT_EQ(B.HCentre, 106);
  EXPECT_EQ(B.LeftLine, -1);
}

// Runs at 1e300, at a height of 1e308 and at a NaN x must still give bounded integer layout
// values.
TEST(TextFunnelTest, HostileCoordinatesAreClampedInLayout) {
  TPDFTextFunnel F;
  F.SetPageHeight(792);
  FeedAll(F, {TextRun{u"a", 1e300, -1e300, 1e300}, TextRun{u"b", 0, 0, 1, 1e308},
              TextRun{u"c", std::nan(""), 5, 3}});
  F.UpdateSList();
  for (int32_t I = 0; I < F.SListCount(); ++I) {
    const TPDFTextFunnelBlock& B = F.TextBlock(I);
    EXPECT_LE(B.Left, 1000000000);
    EXPECT_GE(B.Top, -1000000000);
  }
  // The chaining and line building must still complete on these clamped blocks and yield at least
  // one line.
  F.SetTokenAdjacency();
  EXPECT_FALSE(F.CreateTextLines().empty());
}

}  // namespace
