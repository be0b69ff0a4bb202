// Right-to-left text in reading order: the helper over single strings and
// the funnel's record widths, which follow their characters.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "TextFunnelTestUtil.h"
#include "text/CorvidPDFLibraryTextBidi.h"
#include "text/CorvidPDFLibraryTextFunnel.h"

namespace {

struct OrderCase {
  const char* Name;
  std::u16string Seen;
  std::u16string Read;
  bool Changed;
};

class SeenToRead : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SeenToRead, OneUnitForOneUnit) {
  const OrderCase& C = GetParam();
  std::u16string Text = C.Seen;
  std::vector<std::size_t> Order;
  EXPECT_EQ(SeenToReadOrder(Text, &Order), C.Changed);
  EXPECT_EQ(Text, C.Read);
  ASSERT_EQ(Order.size(), C.Seen.size());
  // Every unit comes from the unit Order names, each unit used once.
  std::vector<bool> Used(C.Seen.size(), false);
  for (std::size_t I = 0; I < Order.size(); ++I) {
    ASSERT_LT(Order[I], C.Seen.size());
    EXPECT_FALSE(Used[Order[I]]);
    Used[Order[I]] = true;
  }
  EXPECT_EQ(HasRightToLeft(C.Seen), C.Changed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeenToRead,
    ::testing::Values(
        OrderCase{"LatinUntouched", u"(abc) 12", u"(abc) 12", false},
        OrderCase{"Empty", u"", u"", false},
        OrderCase{"HebrewWords", u"םלוע םולש", u"שלום עולם", true},
        OrderCase{"DigitsKeepTheirOrder", u"םלוע 2024 םולש", u"שלום 2024 עולם", true},
        OrderCase{"HebrewWordInLatinLine", u"see םולש ok", u"see שלום ok", true},
        OrderCase{"BracketsMirrored", u"(םולש)", u"(שלום)", true},
        OrderCase{"ArabicPresentationForms", u"\uFEE1\uFEFC\uFEB3", u"\uFEB3\uFEFC\uFEE1", true},
        // Phoenician (outside the BMP) keeps its surrogate pairs whole.
        OrderCase{"SurrogatePairs", u"\U00010901\U00010900", u"\U00010900\U00010901", true},
        // A lone surrogate is one character like any other.
        OrderCase{"LoneSurrogate",
                  u"\xD800"
                  u"בא",
                  u"אב\xD800", true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Letters drawn in reading order, each left of the one before, put in the
// order they are seen in: by position, marks with the letter drawn before
// them (before a right-to-left letter, after any other).
struct SeenCase {
  const char* Name;
  std::u16string Text;
  std::vector<double> Pos;
  bool Reordered;
  std::vector<std::size_t> Order;
};

class SeenOrderOf : public ::testing::TestWithParam<SeenCase> {};

TEST_P(SeenOrderOf, ByPosition) {
  const SeenCase& C = GetParam();
  std::vector<std::size_t> Order = {99};
  EXPECT_EQ(SeenOrder(C.Text, C.Pos, Order), C.Reordered);
  EXPECT_EQ(Order, C.Reordered ? C.Order : std::vector<std::size_t>{99});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeenOrderOf,
    ::testing::Values(
        SeenCase{"AlreadySeen", u"םולש", {0, 5, 10, 15}, false, {}},
        // A mark's own position does not count: the letters stand in order.
        SeenCase{"MarkOutOfPlaceAlreadySeen", u"مَس", {0, 9, 5}, false, {}},
        SeenCase{"HebrewDrawnAsRead", u"שלום", {15, 10, 5, 0}, true, {3, 2, 1, 0}},
        // "سَلام": the fatha follows its sin, and is seen just before it.
        SeenCase{"ArabicMarkWithItsLetter", u"سَلام", {20, 21, 15, 10, 5}, true, {4, 3, 2, 1, 0}},
        // Two marks on one letter, drawn in reading order: seen reversed.
        SeenCase{"TwoMarks", u"بَّت", {10, 12, 11, 4}, true, {3, 2, 1, 0}},
        // A Latin word drawn left to right inside right-to-left text drawn
        // as read keeps its letters' order, a blank stands where it was.
        SeenCase{"LatinInside", u"אב ab", {30, 25, 22, 10, 14}, true, {3, 4, 2, 1, 0}},
        SeenCase{"EqualPositionsKeepTheirOrder", u"אבגד", {9, 5, 0, 0}, true, {2, 3, 1, 0}},
        // Mostly left to right: drawn as seen, one overlapping glyph stays.
        SeenCase{"MostlySeen", u"אבגד", {0, 5, 4, 10}, false, {}},
        SeenCase{"HalfAndHalf", u"אבג", {5, 0, 3}, false, {}},
        SeenCase{"SurrogatePairWhole", u"𐤀𐤁", {5, 5, 0, 0}, true, {2, 3, 0, 1}},
        SeenCase{
            "PositionNotANumber", u"אב", {5, std::numeric_limits<double>::quiet_NaN()}, false, {}},
        SeenCase{"TooFewPositions", u"אבג", {5, 0}, false, {}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(AllMarksOf, OnlyNonspacingMarks) {
  EXPECT_TRUE(AllMarks(u"َّ"));
  EXPECT_TRUE(AllMarks(u"ָ"));
  EXPECT_FALSE(AllMarks(u"َب"));
  EXPECT_FALSE(AllMarks(u""));
  EXPECT_FALSE(AllMarks(u" "));
}

// A record's width line lists its characters' widths in the order of its
// text: reading order for right-to-left text.
TEST(SeenToRead, RecordWidthsFollowTheirCharacters) {
  TPDFTextFunnel F;
  F.SetPageWidth(612);
  F.SetPageHeight(792);
  F.SetOutputWidths(true);
  funnel_test::TextRun Run{u"גבא", 100, 100, 10};
  Run.Offsets = {0, 2, 6};
  funnel_test::FeedAll(F, {Run});
  const std::u16string Csv = F.GetCSV();
  EXPECT_NE(Csv.find(u"\"אבג\"\r\n4,4,2\r\n"), std::u16string::npos);
}

// Drawn in reading order, one letter after the other leftwards: one block
// reaching from the last letter's start to the first's end, each width its
// own letter's.
TEST(SeenToRead, LettersDrawnAsReadMakeOneBlock) {
  TPDFTextFunnel F;
  F.SetPageWidth(612);
  F.SetPageHeight(792);
  F.SetOutputWidths(true);
  funnel_test::FeedAll(F, {{u"א", 110, 100, 4}, {u"ב", 104, 100, 6}, {u"ג", 100, 100, 4}});
  ASSERT_EQ(F.BlockCount(), 1);
  const TPDFTextFunnelBlock B = F.GetBlock(0);
  EXPECT_EQ(B.P1.X, 100);
  EXPECT_EQ(B.P2.X, 114);
  const std::u16string Csv = F.GetCSV();
  EXPECT_NE(Csv.find(u"\"אבג\"\r\n4,6,4\r\n"), std::u16string::npos);
}

}  // namespace
