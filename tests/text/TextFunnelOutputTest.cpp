// The funnel's outputs: records with width lines, raw text, text lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextFunnelTestUtil.h"
#include "text/CorvidPDFLibraryTextFunnel.h"

namespace {

using funnel_test::FeedAll;
using funnel_test::Narrow;
using funnel_test::TextRun;

constexpr double kPageWidth = 612;
constexpr double kPageHeight = 792;

void LetterPage(TPDFTextFunnel& F) {
  F.SetPageWidth(kPageWidth);
  F.SetPageHeight(kPageHeight);
}

// "Hi" at (100, 100), 10 wide and 8 high, size 9.75, red.
TextRun Hi() { return TextRun{u"Hi", 100, 100, 10, 8, 9.75, "F1", "#FF0000"}; }

struct RecordCase {
  const char* Name;
  int32_t Origin;
  double Scale;
  const char* Expected;
};

class TextFunnelRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(TextFunnelRecord, WritesCornersForTheOrigin) {
  const RecordCase& C = GetParam();
  TPDFTextFunnel F;
  LetterPage(F);
  F.SetOrigin(C.Origin);
  F.SetScale(C.Scale);
  FeedAll(F, {Hi()});
  EXPECT_EQ(Narrow(F.GetCSV()), C.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Origins, TextFunnelRecord,
    ::testing::Values(RecordCase{"BottomLeft", 0, 1,
                                 "\"F1\",#FF0000,9.75,100,100,110,100,110,108,100,108,\"Hi\"\r\n"},
                      RecordCase{"TopLeft", 1, 1,
                                 "\"F1\",#FF0000,9.75,100,692,110,692,110,684,100,684,\"Hi\"\r\n"},
                      RecordCase{"TopRight", 2, 1,
                                 "\"F1\",#FF0000,9.75,512,692,502,692,502,684,512,684,\"Hi\"\r\n"},
                      RecordCase{"BottomRight", 3, 1,
                                 "\"F1\",#FF0000,9.75,512,100,502,100,502,108,512,108,\"Hi\"\r\n"},
                      RecordCase{
                          "TopLeftScaled", 1, 2,
                          "\"F1\",#FF0000,9.75,200,1384,220,1384,220,1368,200,1368,\"Hi\"\r\n"},
                      RecordCase{"UnknownOriginAsIs", 7, 0.5,
                                 "\"F1\",#FF0000,9.75,50,50,55,50,55,54,50,54,\"Hi\"\r\n"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct FieldCase {
  const char* Name;
  std::u16string Text;
  double Size;
  std::u16string SizeField;
  std::u16string TextField;
};

class TextFunnelFields : public ::testing::TestWithParam<FieldCase> {};

// The size is the third field, the text the last one before CR LF.
TEST_P(TextFunnelFields, FormatsSizeAndEscapesText) {
  const FieldCase& C = GetParam();
  TPDFTextFunnel F;
  LetterPage(F);
  TextRun R = Hi();
  R.Text = C.Text;
  R.Size = C.Size;
  FeedAll(F, {R});
  const std::u16string Csv = F.GetCSV();
  const std::u16string Head = u"\"F1\",#FF0000," + C.SizeField + u",";
  EXPECT_EQ(Csv.substr(0, Head.size()), Head) << Narrow(Csv);
  const std::u16string Tail = u"," + C.TextField + u"\r\n";
  ASSERT_GE(Csv.size(), Tail.size());
  EXPECT_EQ(Csv.substr(Csv.size() - Tail.size()), Tail) << Narrow(Csv);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFunnelFields,
    ::testing::Values(FieldCase{"WholeSize", u"ab", 10, u"10", u"\"ab\""},
                      FieldCase{"TwoDecimals", u"ab", 9.75, u"9.75", u"\"ab\""},
                      FieldCase{"RoundsUpToWhole", u"ab", 11.996, u"12", u"\"ab\""},
                      FieldCase{"QuoteEscaped", u"a\"b", 12, u"12", u"\"a\\\"b\""},
                      FieldCase{"CarriageReturnBlank", u"a\rb", 12, u"12", u"\"a b\""},
                      FieldCase{"LineFeedBlank", u"a\nb", 12, u"12", u"\"a b\""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Glyph text is written as valid UTF-16 without control characters, one
// unit for one unit: in records, raw text and text lines alike.
struct MendCase {
  const char* Name;
  std::u16string Text;
  std::u16string Written;
};

class TextFunnelMend : public ::testing::TestWithParam<MendCase> {};

TEST_P(TextFunnelMend, EveryFormWritesTheMendedText) {
  const MendCase& C = GetParam();
  ASSERT_EQ(C.Text.size(), C.Written.size());
  TPDFTextFunnel F;
  LetterPage(F);
  FeedAll(F, {TextRun{C.Text, 0, 784, 5.0 * static_cast<double>(C.Text.size()), 8}});
  const std::u16string Field = u",\"" + C.Written + u"\"\r\n";
  const std::u16string Csv = F.GetCSV();
  ASSERT_GE(Csv.size(), Field.size());
  EXPECT_EQ(Csv.substr(Csv.size() - Field.size()), Field);
  EXPECT_EQ(F.GetRawText(), C.Written + u"\r\n");
  F.SetTokenAdjacency();
  EXPECT_EQ(F.CreateTextLines(), u" " + C.Written + u"\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFunnelMend,
    ::testing::Values(
        MendCase{"CarriageReturnAndTab", u"c\r2\t1", u"c 2 1"},
        MendCase{"EveryC0AndC1", u"a\x01\x1F\x0B\x0C\x80\x85\x9Fz", u"a       z"},
        MendCase{"DeleteAndLatin1Kept", u"a\x7F\xA0\xA9z", u"a\x7F\xA0\xA9z"},
        MendCase{"PairKept", u"x\U0001F600y", u"x\U0001F600y"},
        MendCase{"LoneHighAndLow", std::u16string{u'a', 0xD800, u'b', 0xDC0C, u'c'},
                 u"a\uFFFDb\uFFFDc"},
        MendCase{"ReversedPair", std::u16string{u'a', 0xDE00, 0xD83D, u'b'},
                 u"a\uFFFD\uFFFDb"},
        MendCase{"HighBeforeHigh", std::u16string{0xD83D, 0xD83D, 0xDE00},
                 u"\uFFFD\U0001F600"},
        MendCase{"HighLast", std::u16string{u'a', 0xD80C}, u"a\uFFFD"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(TextFunnelOutputTest, EmptyPageGivesEmptyOutputs) {
  TPDFTextFunnel F;
  LetterPage(F);
  EXPECT_TRUE(F.GetCSV().empty());
  EXPECT_TRUE(F.GetRawText().empty());
  F.SetTokenAdjacency();
  EXPECT_TRUE(F.CreateTextLines().empty());
}

struct WidthCase {
  const char* Name;
  TextRun Run;
  double Scale;
  const char* WidthLine;
};

class TextFunnelWidths : public ::testing::TestWithParam<WidthCase> {};

TEST_P(TextFunnelWidths, WritesAWidthLineAfterTheRecord) {
  const WidthCase& C = GetParam();
  TPDFTextFunnel F;
  LetterPage(F);
  F.SetOutputWidths(true);
  F.SetOrigin(1);  // widths are never flipped
  F.SetScale(C.Scale);
  FeedAll(F, {C.Run});
  const std::string Csv = Narrow(F.GetCSV());
  const std::size_t EndOfRecord = Csv.find("\r\n");
  ASSERT_NE(EndOfRecord, std::string::npos);
  EXPECT_EQ(Csv.substr(EndOfRecord + 2), C.WidthLine);
}

TextRun QuarterTurnAB() {
  TextRun R{u"AB", 0, 0, 20};
  R.Mat = TPDFXForm{0, 1, -1, 0, 300, 100};
  return R;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFunnelWidths,
    ::testing::Values(WidthCase{"TwoCharacters", TextRun{u"Hi", 100, 100, 10}, 1, "5,5\r\n"},
                      WidthCase{"OneCharacter", TextRun{u"H", 100, 100, 7}, 1, "7\r\n"},
                      WidthCase{"Scaled", TextRun{u"Hi", 100, 100, 10}, 2, "10,10\r\n"},
                      // Baseline along y: the last width runs to P3.Y.
                      WidthCase{"QuarterTurn", QuarterTurnAB(), 1, "0,20\r\n"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Two blocks created bottom first; a third on the upper block's row further
// left.
std::vector<TextRun> ThreeBlocks() {
  TextRun Low{u"low", 100, 100, 18};
  TextRun HighRight{u"b\"2", 300, 700, 18};
  TextRun HighLeft{u"a\r1", 50, 700, 18};
  return {Low, HighRight, HighLeft};
}

TEST(TextFunnelOutputTest, RawTextFollowsCreationOrderOrTheSort) {
  for (const bool Sort : {false, true}) {
    TPDFTextFunnel F;
    LetterPage(F);
    F.SetSortBlocks(Sort);
    FeedAll(F, ThreeBlocks());
    EXPECT_EQ(Narrow(F.GetRawText()),
              Sort ? "a 1\r\nb\\\"2\r\nlow\r\n" : "low\r\nb\\\"2\r\na 1\r\n");
    const std::string Csv = Narrow(F.GetCSV());
    EXPECT_EQ(Csv.find("\"low\""), Sort ? Csv.size() - 7 : Csv.find("\"low\""));
    EXPECT_LT(Csv.find(Sort ? "\"a 1\"" : "\"low\""), Csv.find("\"b\\\"2\""));
  }
}

// --- text lines ------------------------------------------------------------

// A block with its layout box at (Left, Top), Height high, 5 units a
// character, never merged with the one before.
TextRun BlockAt(std::u16string Text, double Left, double Top, double Height = 10) {
  TextRun R{Text, Left, kPageHeight - Top - Height, 5.0 * static_cast<double>(Text.size()), Height};
  R.Unmatched = true;
  return R;
}

std::string Lines(std::vector<TextRun> Runs, double PageWidth = kPageWidth) {
  TPDFTextFunnel F;
  LetterPage(F);
  F.SetPageWidth(PageWidth);
  FeedAll(F, Runs);
  F.SetTokenAdjacency();
  return Narrow(F.CreateTextLines());
}

std::string Blanks(std::size_t N) { return std::string(N, ' '); }

std::string EmptyLines(int N) {
  std::string S;
  for (int I = 0; I < N; ++I) S += "\r\n";
  return S;
}

TEST(TextFunnelLinesTest, PlacesABlockOnTheGrid) {
  // Row round(96 / 8) = 12: ten empty lines; column round(72 / 5) = 14, so
  // the first character goes to column 15.
  EXPECT_EQ(Lines({BlockAt(u"Hello", 72, 96)}), EmptyLines(10) + Blanks(15) + "Hello\r\n");
}

TEST(TextFunnelLinesTest, PageWidthZeroGivesEmptyLines) {
  EXPECT_EQ(Lines({BlockAt(u"Hello", 72, 96)}, 0), EmptyLines(11));
}

TEST(TextFunnelLinesTest, NegativeLeftStartsAtColumnOne) {
  // Column -10 collides with the cursor at -1 and moves to column 0.
  EXPECT_EQ(Lines({BlockAt(u"Neg", -50, 8)}), " Neg\r\n");
}

struct CollisionCase {
  const char* Name;
  double FirstWidth;  // the first block's right edge is 100 + this
  double SecondLeft;
  std::string Expected;
};

class TextFunnelCollision : public ::testing::TestWithParam<CollisionCase> {};

// "ABCDEFGH" at column 20 fills columns 21 … 28. "XY" lands at column
// round(Left / 5); on a collision it gets one blank column when the gap in
// page units is at most its height / 5 (= 2), else two.
TEST_P(TextFunnelCollision, SpacesChainedBlocks) {
  const CollisionCase& C = GetParam();
  TextRun First = BlockAt(u"ABCDEFGH", 100, 8);
  First.W = C.FirstWidth;
  EXPECT_EQ(Lines({First, BlockAt(u"XY", C.SecondLeft, 8)}), Blanks(21) + C.Expected + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFunnelCollision,
    ::testing::Values(CollisionCase{"CloseGetsOneBlank", 39, 140, "ABCDEFGH XY"},
                      CollisionCase{"GapEqualToTheLimit", 38, 140, "ABCDEFGH XY"},
                      CollisionCase{"FartherGetsTwoBlanks", 30, 140, "ABCDEFGH  XY"},
                      CollisionCase{"NoCollision", 39, 200, "ABCDEFGH" + Blanks(12) + "XY"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(TextFunnelLinesTest, TallBlocksAreNeverAnchors) {
  // Two blocks side by side 100 units tall chain into one line; 200 units
  // tall neither is an anchor, so each is a line of its own.
  const std::string Prefix = EmptyLines(10);  // row round(100 / 8) = 12
  EXPECT_EQ(Lines({BlockAt(u"AAA", 100, 100, 100), BlockAt(u"BBB", 300, 100, 100)}),
            Prefix + Blanks(21) + "AAA" + Blanks(37) + "BBB\r\n");
  EXPECT_EQ(Lines({BlockAt(u"AAA", 100, 100, 200), BlockAt(u"BBB", 300, 100, 200)}),
            Prefix + Blanks(21) + "AAA\r\n" + Blanks(61) + "BBB\r\n");
}

TEST(TextFunnelLinesTest, RowGapsGiveOneEmptyLineFewerThanRowsSkipped) {
  // Rows 1, 2, 3 follow one another; row 6 after row 3 skips two rows and
  // gets one empty line.
  EXPECT_EQ(Lines({BlockAt(u"r1", 100, 8), BlockAt(u"r2", 100, 16), BlockAt(u"r3", 100, 24),
                   BlockAt(u"r6", 100, 48)}),
            Blanks(21) + "r1\r\n" + Blanks(21) + "r2\r\n" + Blanks(21) + "r3\r\n\r\n" + Blanks(21) +
                "r6\r\n");
}

TEST(TextFunnelLinesTest, ControlCharactersAtTheEndAreTrimmed) {
  EXPECT_EQ(Lines({BlockAt(u"ab\t ", 0, 8)}), " ab\r\n");
}

// The layout trims trailing blanks and control characters before the mend,
// so a row keeps the length it had: a C1 control at the end is a blank that
// stays.
TEST(TextFunnelLinesTest, MendingKeepsTheRowLength) {
  TPDFTextFunnel F;
  LetterPage(F);
  FeedAll(F, {BlockAt(u"ab\r\x85", 0, 8)});
  F.SetTokenAdjacency();
  EXPECT_EQ(F.CreateTextLines(), u" ab  \r\n");
}

// Links set by hand: two chains that share a block, and a cycle.
TEST(TextFunnelLinesTest, SharedBlockIsWrittenOnceAndCyclesEnd) {
  TPDFTextFunnel F;
  LetterPage(F);
  FeedAll(F, {BlockAt(u"A", 100, 8), BlockAt(u"B", 100, 40), BlockAt(u"C", 300, 24)});
  F.SetTokenAdjacency();
  // Sorted by left, then top: 0 = A, 1 = B, 2 = C; nothing is linked.
  ASSERT_EQ(F.TextBlock(2).Text, u"C");
  for (int32_t I = 0; I < 3; ++I) ASSERT_EQ(F.TextBlock(I).RightLine, -1);
  F.TextBlock(0).RightLine = 2;
  F.TextBlock(1).RightLine = 2;
  F.TextBlock(2).LeftLine = 0;
  const std::string ALine = Blanks(21) + "A" + Blanks(39) + "C\r\n";
  EXPECT_EQ(Narrow(F.CreateTextLines()), ALine + EmptyLines(2) + Blanks(21) + "B\r\n");

  F.TextBlock(2).RightLine = 0;  // C points back to A
  EXPECT_EQ(Narrow(F.CreateTextLines()), ALine + EmptyLines(2) + Blanks(21) + "B\r\n");
}

TEST(TextFunnelLinesTest, LinksPointBothWays) {
  TPDFTextFunnel F;
  LetterPage(F);
  FeedAll(F, {BlockAt(u"right", 300, 8), BlockAt(u"left", 100, 8), BlockAt(u"mid", 200, 9)});
  F.SetTokenAdjacency();
  ASSERT_EQ(F.TextBlock(0).Text, u"left");
  EXPECT_EQ(F.TextBlock(0).LeftLine, -1);
  EXPECT_EQ(F.TextBlock(0).RightLine, 1);
  EXPECT_EQ(F.TextBlock(1).LeftLine, 0);
  EXPECT_EQ(F.TextBlock(1).RightLine, 2);
  EXPECT_EQ(F.TextBlock(2).LeftLine, 1);
  EXPECT_EQ(F.TextBlock(2).RightLine, -1);
  EXPECT_EQ(Narrow(F.CreateTextLines()),
            Blanks(21) + "left" + Blanks(16) + "mid" + Blanks(17) + "right\r\n");
}

}  // namespace
