// Right-to-left text in reading order: the helper over single strings and
// the funnel's record widths, which follow their characters.
#include <gtest/gtest.h>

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

}  // namespace
