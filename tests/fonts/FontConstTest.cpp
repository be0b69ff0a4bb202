// Encodings, glyph names, standard-font widths and descriptor metrics.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "CorvidPDFLibraryCommon.h"
#include "fonts/CorvidPDFLibraryFontConst.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

// --- base encodings ------------------------------------------------------------

struct EncodingCase {
  // The encoding vector to fill, chosen from the library's base encodings.
  TPDFEncodingVector Vector;
  int Code;
  const char* Name;
  // Codes with no glyph-list value still decode to a single unit, a NUL, so the test compares
  // against a one-character string built from this field.
  char16_t Unicode;  // 0: the name has no glyph-list value
};

class BaseEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

// Fills the 256 names for the case's encoding, then converts them to UTF-16 text, and checks both
// the name and the text at one code.
TEST_P(BaseEncodingTest, CodeHasNameAndUnicode) {
  const EncodingCase& c = GetParam();
  TPDFCharsetNames names;
  FillEncodingNames(c.Vector, names);
  EXPECT_EQ(names[c.Code], c.Name) << "code " << c.Code;
  TPDFCharsetWide texts;
  NamesToUnicode(names, texts);
  // A zero Unicode field becomes a one-unit string holding NUL, which is what the converter writes
  // for codes such as ".notdef".
  EXPECT_EQ(texts[c.Code], std::u16string(1, c.Unicode)) << "code " << c.Code;
}

// The WinAnsi codes 127 and 129 both give "bullet", so different codes may share one name.
// Identity-H has no single-byte table, so code 65 stays ".notdef".
INSTANTIATE_TEST_SUITE_P(
    Tables, BaseEncodingTest,
    ::testing::Values(
        EncodingCase{peWinAnsi, 128, "Euro", u'\u20AC'},
        EncodingCase{peWinAnsi, 160, "space", u' '}, EncodingCase{peWinAnsi, 173, "hyphen", u'-'},
        EncodingCase{peWinAnsi, 127, "bullet", u'\u2022'},
        EncodingCase{peWinAnsi, 129, "bullet", u'\u2022'},
        EncodingCase{peWinAnsi, 31, ".notdef", 0}, EncodingCase{peWinAnsi, 32, "space", u' '},
        EncodingCase{peWinAnsi, 65, "A", u'A'}, EncodingCase{peMacRoman, 202, "space", u' '},
        EncodingCase{peMacRoman, 219, "currency", u'\u00A4'},
        EncodingCase{peMacRoman, 240, ".notdef", 0}, EncodingCase{pePDFDoc, 24, "breve", u'\u02D8'},
        EncodingCase{pePDFDoc, 160, "Euro", u'\u20AC'},
        EncodingCase{pePDFDoc, 138, "minus", u'\u2212'},
        EncodingCase{peStandard, 39, "quoteright", u'\u2019'},
        EncodingCase{peStandard, 96, "quoteleft", u'\u2018'},
        EncodingCase{peStandard, 225, "AE", u'\u00C6'}, EncodingCase{peStandard, 127, ".notdef", 0},
        EncodingCase{peMacExpertEncoding, 97, "Asmall", u'\uF761'},
        EncodingCase{peMacExpertEncoding, 49, ".notdef", 0},
        EncodingCase{peMacExpertEncoding, 32, "space", u' '},
        EncodingCase{peIdentityH, 65, ".notdef", 0}));

// The Symbol table leaves codes that have no glyph as empty strings rather than ".notdef", unlike
// the cases above.
TEST(BaseEncoding, SymbolLeavesUncodedSlotsEmpty) {
  TPDFCharsetNames names;
  FillEncodingNames(peSymbol, names);
  EXPECT_EQ(names[65], "Alpha");
  EXPECT_EQ(names[160], "Euro");
  EXPECT_EQ(names[0], "");
  EXPECT_EQ(names[127], "");
}

TEST(BaseEncoding, SymbolUnicodeNames) {
  TPDFCharsetNames names;
  // Symbol codes get "U+XXXX" pseudo-names built from each glyph's Unicode value, so code 65
  // becomes "U+0391".
  FillSymbolUnicodeNames(peSymbol, names);
  EXPECT_EQ(names[65], "U+0391");   // Alpha
  EXPECT_EQ(names[45], "U+2212");   // minus
  EXPECT_EQ(names[230], "U+F8EB");  // parenlefttp
  EXPECT_EQ(names[0], "");
  // "U+" names are not list entries: such codes decode to the code itself.
  EXPECT_EQ(GlyphNameToUnicode(names[65]), 0);

  // For a non-Symbol vector every slot ends empty, even though the array still held the Symbol
  // names from the call above, so the call overwrites all 256 entries.
  FillSymbolUnicodeNames(peWinAnsi, names);
  for (const auto& name : names) EXPECT_EQ(name, "");
}

// --- glyph names ---------------------------------------------------------------

struct GlyphNameCase {
  const char* Name;
  // The expected 16-bit value; zero means the name has no value.
  std::uint16_t Unicode;
};

class GlyphNameTest : public ::testing::TestWithParam<GlyphNameCase> {};

TEST_P(GlyphNameTest, Value) {
  // The first lookup fills whatever ForgetGlyphNames clears, and the second reads it back; the
  // third runs after the forget, so a cached and an uncached lookup must agree.
  EXPECT_EQ(GlyphNameToUnicode(GetParam().Name), GetParam().Unicode) << GetParam().Name;
  // Remembered, then forgotten between two documents: the same value.
  EXPECT_EQ(GlyphNameToUnicode(GetParam().Name), GetParam().Unicode) << GetParam().Name;
  ForgetGlyphNames();
  EXPECT_EQ(GlyphNameToUnicode(GetParam().Name), GetParam().Unicode) << GetParam().Name;
}

// In "C65601", 65601 is 0x10041 and keeps 0x41 after truncation; in "C2147483647", 0x7FFFFFFF
// keeps 0xFFFF.
INSTANTIATE_TEST_SUITE_P(
    List, GlyphNameTest,
    ::testing::Values(GlyphNameCase{"A", 0x41}, GlyphNameCase{"a", 0x61},
                      GlyphNameCase{"zero", 0x30}, GlyphNameCase{"Cacute", 0x0106},
                      GlyphNameCase{"afii10017", 0x0410}, GlyphNameCase{"afii61352", 0x2116},
                      GlyphNameCase{"zukatakana", 0x30BA}, GlyphNameCase{"AEacute", 0x01FC},
                      // "C" and digits: the number itself, truncated to 16 bits.
                      GlyphNameCase{"C65", 0x41}, GlyphNameCase{"C0065", 0x41},
                      GlyphNameCase{"C65601", 0x41}, GlyphNameCase{"C2147483647", 0xFFFF},
                      // No other pattern rules.
                      // "C" alone is the list's own entry for the letter; "C6A" is neither.
                      GlyphNameCase{"C", 0x43}, GlyphNameCase{"C6A", 0},
                      GlyphNameCase{"uni0041", 0}, GlyphNameCase{"u0041", 0},
                      GlyphNameCase{"g65", 0}, GlyphNameCase{"cid65", 0},
                      GlyphNameCase{"U+0041", 0}, GlyphNameCase{"CID:65", 0}, GlyphNameCase{"", 0},
                      GlyphNameCase{".notdef", 0}, GlyphNameCase{"[", 0}, GlyphNameCase{"aa", 0},
                      GlyphNameCase{"a\xff", 0}, GlyphNameCase{"Aacutex", 0},
                      GlyphNameCase{"acute", 0x00B4}));

// Over-long names give zero even when a known name such as "afii10017" starts them, so the lookup
// does not match a prefix.
TEST(GlyphName, TooLongNamesHaveNoValue) {
  EXPECT_EQ(GlyphNameToUnicode(std::string(40, 'a')), 0);
  EXPECT_EQ(GlyphNameToUnicode("afii10017" + std::string(300, 'x')), 0);
}

// Numbers above 2147483647 after "C" throw EKPLError instead of truncating, and the throw passes
// up through NamesToUnicode when one code carries such a name.
TEST(GlyphName, CWithDigitsBeyond32BitsIsAConversionFailure) {
  EXPECT_THROW(GlyphNameToUnicode("C2147483648"), EKPLError);
  EXPECT_THROW(GlyphNameToUnicode("C" + std::string(500, '9')), EKPLError);
  TPDFCharsetNames names;
  FillEncodingNames(peStandard, names);
  // Code 7 is ".notdef" in the Standard table, so this name is the only one that can fail.
  names[7] = "C99999999999";
  TPDFCharsetWide texts;
  EXPECT_THROW(NamesToUnicode(names, texts), EKPLError);
}

// Every name in the built-in Latin and Symbol width tables must have a nonzero glyph-list value.
TEST(GlyphName, EveryLatinAndSymbolNameIsInTheList) {
  for (const TPDFLatinRow& row : LatinTable())
    EXPECT_NE(GlyphNameToUnicode(row.Name), 0) << row.Name;
  for (const TPDFSymbolRow& row : SymbolTable())
    EXPECT_NE(GlyphNameToUnicode(row.Name), 0) << row.Name;
}

// Each code gets exactly one UTF-16 unit from the 16-bit lookup: an emptied name and ".notdef"
// both give a single NUL, not an empty string.
TEST(GlyphName, NamesToUnicodeGivesOneUnitPerCode) {
  TPDFCharsetNames names;
  FillEncodingNames(peWinAnsi, names);
  names[66] = "";
  TPDFCharsetWide texts;
  NamesToUnicode(names, texts);
  EXPECT_EQ(texts[65], u"A");
  EXPECT_EQ(texts[66], std::u16string(1, u'\0'));
  EXPECT_EQ(texts[31], std::u16string(1, u'\0'));
}

TEST(GlyphName, TextOfUniAndUNames) {
  // The list and the "C" rule answer first; then the Adobe Glyph List
  // naming rules' forms: a suffix after a period is dropped, components
  // joined by underscores each give their text, and any component without a
  // value leaves the whole name without text.
  const std::pair<std::string, std::u16string> cases[] = {
      {"A", u"A"},
      {"C65", u"A"},
      {"union", u"\u222A"},  // a list name, though it starts with "uni"
      {"uniB098", u"\uB098"},
      {"uni0041", u"A"},
      {"uni00410042", u"AB"},
      {"uni004100420043", u"ABC"},
      {"uni0041.sc", u"A"},
      {"u1D400", u"\U0001D400"},
      {"u0041", u"A"},
      {"u10FFFF", u"\U0010FFFF"},
      {"f_i", u"fi"},
      {"uni0066_uni0069", u"fi"},
      {"a.sc", u"a"},
      {"one.oldstyle", u"1"},
      // Not these forms.
      {"uni004", u""},
      {"uni0041004", u""},
      {"uni00e9", u""},  // lower-case digits
      {"uniD800", u""},  // a surrogate
      {"u110000", u""},  // beyond Unicode
      {"uD800", u""},
      {"u004", u""},
      {"u0000041", u""},  // seven digits
      {"uni", u""},
      {"u", u"u"},  // the list's letter
      {"U+0041", u""},
      {"CID:65", u""},
      {"g65", u""},
      {".notdef", u""},
      {"a_foo", u""},
      {"_a", u""},
      {"a__b", u""},
      {"", u""},
  };
  // Each case is checked on its own, so a failure reports the name through the streamed message.
  for (const auto& [name, text] : cases) EXPECT_EQ(GlyphNameToText(name), text) << name;
  // A reading longer than kMaxGlyphNameTextUnits gives nothing, however
  // many hex digits a hostile name holds.
  std::string name = "uni";
  // Builds "uni" followed by exactly kMaxGlyphNameTextUnits groups of "0041", which is the longest
  // reading still accepted.
  for (std::size_t i = 0; i < kpl_limits::kMaxGlyphNameTextUnits; ++i) name += "0041";
  EXPECT_EQ(GlyphNameToText(name).size(), kpl_limits::kMaxGlyphNameTextUnits);
  // One more group passes the limit, and the whole reading is dropped, not cut short.
  EXPECT_EQ(GlyphNameToText(name + "0041"), u"");
  // 400000 'A' digits is far past the limit, so this also gives nothing.
  EXPECT_EQ(GlyphNameToText("uni" + std::string(400000, 'A')), u"");
  std::string parts = "a";
  // "a" plus kMaxGlyphNameTextUnits copies of "_a" makes one component more than the limit, so the
  // joined reading is refused as well.
  for (std::size_t i = 0; i < kpl_limits::kMaxGlyphNameTextUnits; ++i) parts += "_a";
  EXPECT_EQ(GlyphNameToText(parts), u"");
  // The 16-bit lookup itself stays the list and the "C" rule.
  EXPECT_EQ(GlyphNameToUnicode("uniB098"), 0);

  // NamesToUnicode falls back to the uni/u forms when the 16-bit lookup gives nothing, so a single
  // code can yield a surrogate pair.
  TPDFCharsetNames names;
  FillEncodingNames(peStandard, names);
  names[33] = "uniB098";
  names[34] = "u1D400";
  names[35] = "uniZZZZ";
  TPDFCharsetWide texts;
  NamesToUnicode(names, texts);
  EXPECT_EQ(texts[33], u"\uB098");
  EXPECT_EQ(texts[34], u"\U0001D400");
  // A name that is not hex after "uni" gets the same single NUL as any other name without a value.
  EXPECT_EQ(texts[35], std::u16string(1, u'\0'));
}

// --- /Differences --------------------------------------------------------------

// Builds an array from a compact description: numbers and "/names"; "(s)"
// makes a string, "R" a reference.
TPDFArray* MakeArray(TPDFStructure& store, const std::vector<std::string>& items) {
  // The store owns the array and every element made here, so the returned pointer stays valid as
  // long as the store.
  TPDFArray* array = store.NewArray();
  for (const std::string& item : items) {
    // Each item must be non-empty, because item[0] is read without a check.
    if (item[0] == '/')
      array->Add(store.NewName(item.substr(1)));
    else if (item[0] == '(')
      array->Add(store.NewString(item.substr(1, item.size() - 2)));
    else if (item == "R")
      array->Add(store.NewIndirectRef(5, 0));
    else
      array->Add(store.NewNumeric(std::stod(item)));
  }
  return array;
}

struct DifferencesCase {
  const char* Label;
  std::vector<std::string> Items;
  // Pairs of a code and the name it must hold after the differences are applied; codes not listed
  // are not checked.
  std::vector<std::pair<int, std::string>> Expected;  // code -> name after
};

class DifferencesTest : public ::testing::TestWithParam<DifferencesCase> {};

// Starts from the Standard encoding, so an untouched code such as 34 keeps its base name
// "quotedbl".
TEST_P(DifferencesTest, Applies) {
  TPDFStructure store;
  TPDFCharsetNames names;
  FillEncodingNames(peStandard, names);
  ApplyDifferences(names, MakeArray(store, GetParam().Items));
  for (const auto& [code, name] : GetParam().Expected) EXPECT_EQ(names[code], name) << code;
}

// "RunsPast255" puts c at 256, which is dropped instead of wrapping, so code 0 keeps ".notdef". In
// "HugeNumbers", 4294967361 is 2^32+65 and -4294967231 is 65-2^32, yet 65 stays "A": out-of-range
// numbers place no name through wrap-around. "NegativeAdvances" starts at -1, so x is lost and y
// lands on 0. "RealCodeRounds" rounds 64.6 to 65 and leaves 64 as "at".
INSTANTIATE_TEST_SUITE_P(
    Arrays, DifferencesTest,
    ::testing::Values(DifferencesCase{"ThreeCodes",
                                      {"32", "/space", "/exclam", "200", "/Adieresis"},
                                      {{32, "space"},
                                       {33, "exclam"},
                                       {34, "quotedbl"},
                                       {200, "Adieresis"},
                                       {201, ".notdef"}}},
                      DifferencesCase{"RunsPast255",
                                      {"254", "/a", "/b", "/c"},
                                      {{254, "a"}, {255, "b"}, {0, ".notdef"}}},
                      DifferencesCase{"StartsAtZero", {"/x", "/y"}, {{0, "x"}, {1, "y"}}},
                      DifferencesCase{"NegativeAdvances", {"-1", "/x", "/y"}, {{0, "y"}}},
                      DifferencesCase{"HugeNumbers",
                                      {"1e300", "/x", "4294967361", "/y", "-4294967231", "/z",
                                       "2147483647", "/w", "/v", "66", "/q"},
                                      {{0, ".notdef"}, {66, "q"}, {65, "A"}}},
                      DifferencesCase{"OtherItemsIgnored",
                                      {"65", "(s)", "R", "/X", "66.4", "/Y"},
                                      {{65, "X"}, {66, "Y"}}},
                      DifferencesCase{"RealCodeRounds", {"64.6", "/X"}, {{65, "X"}, {64, "at"}}}),
    [](const auto& info) { return std::string(info.param.Label); });

// A null array leaves all 256 names exactly as they were.
TEST(Differences, NullArrayChangesNothing) {
  TPDFCharsetNames names;
  FillEncodingNames(peWinAnsi, names);
  TPDFCharsetNames before = names;
  ApplyDifferences(names, nullptr);
  EXPECT_EQ(names, before);
}

// --- standard fonts ------------------------------------------------------------

struct IndexCase {
  const char* Name;
  int Index;
};

class StandardFontIndexTest : public ::testing::TestWithParam<IndexCase> {};

TEST_P(StandardFontIndexTest, Index) {
  // Zero means the name is not one of the standard fonts; indices 1 to 14 are the ones
  // StandardFontMetrics accepts.
  EXPECT_EQ(StandardFontIndex(GetParam().Name), GetParam().Index) << GetParam().Name;
}

// Arial and Helvetica names share index 5 and the ",Bold" suffix form matches the "-Bold" form. A
// subset prefix such as "ABCDEF+" is not stripped, and "Helv" does not match as a prefix.
INSTANTIATE_TEST_SUITE_P(
    Names, StandardFontIndexTest,
    ::testing::Values(IndexCase{"ArialMT", 5}, IndexCase{"Arial-BoldMT", 6},
                      IndexCase{"TimesNewRomanPS-BoldMT", 10}, IndexCase{"Arial,Bold", 6},
                      IndexCase{"Arial,BoldItalic", 7}, IndexCase{"Bold", 10},
                      IndexCase{"Italic", 12}, IndexCase{"Helvetica", 5}, IndexCase{"Courier", 1},
                      IndexCase{"Courier-BoldOblique", 3}, IndexCase{"Times-Roman", 9},
                      IndexCase{"Times-BoldItalic", 12}, IndexCase{"Symbol", 13},
                      IndexCase{"ZapfDingbats", 14}, IndexCase{"CourierNewPS-BoldMT", 2},
                      IndexCase{"Arial-ItalicMT", 8}, IndexCase{"Verdana", 0},
                      IndexCase{"ABCDEF+Helvetica", 0}, IndexCase{"Helv", 0}, IndexCase{"MT", 14}));

// Index 0 and index 15 return false, so the valid range is 1 to 14 inclusive.
TEST(StandardFont, Metrics) {
  double ascent = 0, descent = 0;
  ASSERT_TRUE(StandardFontMetrics(2, ascent, descent));
  EXPECT_EQ(ascent, 626);
  EXPECT_EQ(descent, -142);
  ASSERT_TRUE(StandardFontMetrics(12, ascent, descent));
  EXPECT_EQ(ascent, 699);
  EXPECT_EQ(descent, -205);
  EXPECT_FALSE(StandardFontMetrics(0, ascent, descent));
  EXPECT_FALSE(StandardFontMetrics(15, ascent, descent));
}

struct WidthCase {
  int Index;
  TPDFEncodingVector Vector;
  int Code;
  double Width;
};

class StandardWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(StandardWidthTest, Width) {
  const WidthCase& c = GetParam();
  TPDFCharsetNames names;
  FillEncodingNames(c.Vector, names);
  TPDFCharsetWidths widths;
  // Filling with -1 first shows which codes the call leaves untouched, because no table width is
  // negative.
  widths.fill(-1);
  SetStandardWidths(c.Index, names, widths);
  EXPECT_EQ(widths[c.Code], c.Width) << "font " << c.Index << " code " << c.Code;
}

// Symbol (13) and ZapfDingbats (14) read codes whose names they lack as 750 or 0, or leave them at
// -1. ZapfDingbats gives 974 at code 33 under both Standard and WinAnsi, so its widths follow the
// code, not the name. Index 0 changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Tables, StandardWidthTest,
    ::testing::Values(WidthCase{5, peWinAnsi, 65, 667}, WidthCase{5, peWinAnsi, 31, 750},
                      WidthCase{5, peWinAnsi, 32, 278}, WidthCase{5, peWinAnsi, 39, 191},
                      WidthCase{5, peWinAnsi, 128, 556}, WidthCase{1, peWinAnsi, 128, 600},
                      WidthCase{9, peWinAnsi, 128, 500}, WidthCase{9, peWinAnsi, 65, 722},
                      WidthCase{9, peWinAnsi, 97, 444}, WidthCase{11, peWinAnsi, 65, 611},
                      WidthCase{2, peStandard, 65, 600}, WidthCase{13, peSymbol, 65, 722},
                      WidthCase{13, peSymbol, 66, 667}, WidthCase{13, peSymbol, 160, 750},
                      WidthCase{13, peSymbol, 0, 750}, WidthCase{13, peWinAnsi, 65, 750},
                      WidthCase{14, peStandard, 32, 278}, WidthCase{14, peStandard, 33, 974},
                      WidthCase{14, peWinAnsi, 33, 974}, WidthCase{14, peStandard, 34, 961},
                      WidthCase{14, peStandard, 254, 918}, WidthCase{14, peStandard, 127, 0},
                      WidthCase{14, peStandard, 255, -1}, WidthCase{14, peStandard, 31, -1},
                      WidthCase{0, peStandard, 65, -1}));

// Only codes 1 to 4 are set and checked; the rest of both arrays is left uninitialized and unused.
TEST(StandardWidths, NamesLookedUpCaseSensitively) {
  TPDFCharsetNames names;
  names[1] = "a";
  names[2] = "A";
  names[3] = "";
  names[4] = "Aacutesmall";
  TPDFCharsetWidths widths;
  SetStandardWidths(5, names, widths);
  EXPECT_EQ(widths[1], 556);
  EXPECT_EQ(widths[2], 667);
  // An empty name and a name the Helvetica table lacks both get 750, the same value code 31
  // (".notdef") gets above.
  EXPECT_EQ(widths[3], 750);
  EXPECT_EQ(widths[4], 750);
}

// --- widths and metrics of font dictionaries ----------------------------------------

class FontDictTest : public ::testing::Test {
 protected:
  // Numbers and arrays are made in the fixture's store, which owns them for the length of one
  // test.
  TPDFNumeric* Num(double v) { return store.NewNumeric(v); }
  TPDFArray* Array(const std::vector<std::string>& items) { return MakeArray(store, items); }
  TPDFStructure store;
};

TEST_F(FontDictTest, WidthsOverMissingWidth) {
  TPDFDictionary* descriptor = store.NewDictionary();
  descriptor->Add("MissingWidth", Num(500));
  TPDFDictionary* font = store.NewDictionary();
  font->Add("FirstChar", Num(32));
  font->Add("LastChar", Num(34));
  font->Add("Widths", Array({"250", "333", "408"}));
  // An empty resolver is passed, so only direct objects are read.
  double missing = ReadMissingWidth(descriptor, {});
  EXPECT_EQ(missing, 500);
  TPDFCharsetWidths widths;
  // Prefilling with the missing width matches what the reader itself does to the codes outside
  // FirstChar..LastChar.
  widths.fill(missing);
  std::int32_t first = 0, last = 0;
  ReadSimpleFontWidths(font, missing, {}, widths, first, last);
  EXPECT_EQ(first, 32);
  EXPECT_EQ(last, 34);
  for (int code = 0; code < 256; ++code) {
    double expected = code == 32 ? 250 : code == 33 ? 333 : code == 34 ? 408 : 500;
    EXPECT_EQ(widths[code], expected) << code;
  }
}

// FirstChar 250 and LastChar 300 with 51 widths: only codes 250 to 255 are written, taking the
// first six elements 100 to 105.
TEST_F(FontDictTest, LastCharCutTo255) {
  TPDFDictionary* font = store.NewDictionary();
  font->Add("FirstChar", Num(250));
  font->Add("LastChar", Num(300));
  std::vector<std::string> items;
  for (int i = 0; i < 51; ++i) items.push_back(std::to_string(100 + i));
  font->Add("Widths", Array(items));
  TPDFCharsetWidths widths;
  widths.fill(7);
  std::int32_t first = 0, last = 0;
  ReadSimpleFontWidths(font, 0, {}, widths, first, last);
  EXPECT_EQ(first, 250);
  EXPECT_EQ(last, 255);
  for (int code = 250; code <= 255; ++code) EXPECT_EQ(widths[code], 100 + code - 250);
  // Code 249 was 7 and becomes 0, the missing width passed in, so once /Widths is present the
  // reader resets codes outside the range as well.
  EXPECT_EQ(widths[249], 0);
}

// The string element at position 1 gives code 66 a width of 0, not the missing width 10; code 68
// lies past LastChar and gets 10.
TEST_F(FontDictTest, NonNumberElementGivesZero) {
  TPDFDictionary* font = store.NewDictionary();
  font->Add("FirstChar", Num(65));
  font->Add("LastChar", Num(67));
  font->Add("Widths", Array({"250", "(x)", "300"}));
  TPDFCharsetWidths widths{};
  std::int32_t first = 0, last = 0;
  ReadSimpleFontWidths(font, 10, {}, widths, first, last);
  EXPECT_EQ(widths[65], 250);
  EXPECT_EQ(widths[66], 0);
  EXPECT_EQ(widths[67], 300);
  EXPECT_EQ(widths[68], 10);
}

// Each case uses a fresh dictionary and zeroed widths, checking a single code against missing
// width 5.
TEST_F(FontDictTest, OddRangesAndShortArrays) {
  struct Case {
    double First, Last;
    int Count;
    int CheckCode;
    double Expected;
  } cases[] = {
      {-2, 3, 6, 0, 102},           // elements for codes below 0 skipped
      {65, 70, 2, 67, 5},           // short array: the rest stays MissingWidth
      {2147483647, 255, 3, 0, 5},   // first beyond last: nothing laid
      {-2147483648.0, 3, 4, 0, 5},  // elements never reach code 0
      {0, -5, 3, 0, 5},
  };
  // The two cases with FirstChar above LastChar show that an inverted range writes no widths, and
  // code 0 gets the missing width.
  for (const Case& c : cases) {
    TPDFDictionary* font = store.NewDictionary();
    font->Add("FirstChar", Num(c.First));
    font->Add("LastChar", Num(c.Last));
    std::vector<std::string> items;
    for (int i = 0; i < c.Count; ++i) items.push_back(std::to_string(100 + i));
    font->Add("Widths", Array(items));
    TPDFCharsetWidths widths{};
    std::int32_t first = 0, last = 0;
    ReadSimpleFontWidths(font, 5, {}, widths, first, last);
    EXPECT_EQ(widths[c.CheckCode], c.Expected) << c.First << ".." << c.Last;
  }
}

// /Widths is absent, yet FirstChar and LastChar are still returned, with 400 cut to 255.
TEST_F(FontDictTest, FirstLastStoredWithoutWidths) {
  TPDFDictionary* font = store.NewDictionary();
  font->Add("FirstChar", Num(10));
  font->Add("LastChar", Num(400));
  TPDFCharsetWidths widths;
  widths.fill(3);
  std::int32_t first = 0, last = 0;
  ReadSimpleFontWidths(font, 0, {}, widths, first, last);
  EXPECT_EQ(first, 10);
  EXPECT_EQ(last, 255);
  EXPECT_EQ(widths[20], 3);  // no /Widths: widths untouched
}

// The /Widths value is a reference to object 9, and only the resolver turns it into the array; any
// other object number gives null.
TEST_F(FontDictTest, ReferencesResolvedThroughTheResolver) {
  TPDFArray* widthsArray = Array({"111", "222"});
  TPDFDictionary* font = store.NewDictionary();
  font->Add("FirstChar", Num(1));
  font->Add("LastChar", Num(2));
  font->Add("Widths", store.NewIndirectRef(9, 0));
  TPDFLookupResolver resolve([&](std::int32_t num, std::int32_t) -> TPDFObject* {
    return num == 9 ? widthsArray : nullptr;
  });
  TPDFCharsetWidths widths{};
  std::int32_t first = 0, last = 0;
  ReadSimpleFontWidths(font, 0, &resolve, widths, first, last);
  EXPECT_EQ(widths[1], 111);
  EXPECT_EQ(widths[2], 222);
}

// A non-numeric /MissingWidth and a null descriptor both give 0.
TEST_F(FontDictTest, MissingWidthNotANumber) {
  TPDFDictionary* descriptor = store.NewDictionary();
  descriptor->Add("MissingWidth", store.NewName("x"));
  EXPECT_EQ(ReadMissingWidth(descriptor, {}), 0);
  EXPECT_EQ(ReadMissingWidth(nullptr, {}), 0);
}

// Every case uses the same FontBBox, so the bound checks only show that the box is read whatever
// the metrics are.
TEST_F(FontDictTest, DescriptorMetrics) {
  struct Case {
    bool TrueType;
    double Ascent, Descent, CapHeight;
    double WantAscent, WantDescent;
  } cases[] = {
      {true, 0, 0, 700, 700, 0},         // TrueType with zero metrics: CapHeight
      {false, 0.9, -0.2, 0, 900, -200},  // metrics in units of 1000
      {false, 718, -207, 0, 718, -207},
      {false, 0, 0, 700, 0, 0},           // Type 1 branch ignores CapHeight
      {true, -200, 800, 700, 900, -800},  // swapped metrics
      {true, 1.5, -0.5, 700, 2, -500},    // integer value above 1, ties to even
  };
  // A new dictionary per case keeps one case's entries out of the next.
  for (const Case& c : cases) {
    TPDFDictionary* d = store.NewDictionary();
    d->Add("Ascent", Num(c.Ascent));
    d->Add("Descent", Num(c.Descent));
    d->Add("CapHeight", Num(c.CapHeight));
    d->Add("FontBBox", Array({"-10", "-250", "1000", "900"}));
    double ascent = 0, descent = 0;
    TPDFFontBound bound;
    ReadDescriptorMetrics(d, c.TrueType, {}, ascent, descent, bound);
    EXPECT_EQ(ascent, c.WantAscent) << c.Ascent;
    EXPECT_EQ(descent, c.WantDescent) << c.Descent;
    EXPECT_EQ(bound.Left, -10);
    EXPECT_EQ(bound.Bottom, -250);
    EXPECT_EQ(bound.Right, 1000);
    EXPECT_EQ(bound.Top, 900);
  }
}

// The three-element box is ignored whole, so the bound keeps its default of zero. The non-numeric
// ascent leaves the caller's ascent of 5, and the descent of 6 is kept as well.
TEST_F(FontDictTest, BadBoxesAndMetricsKeepDefaults) {
  TPDFDictionary* d = store.NewDictionary();
  d->Add("Ascent", store.NewName("tall"));
  d->Add("FontBBox", Array({"1", "2", "3"}));
  double ascent = 5, descent = 6;
  TPDFFontBound bound;
  ReadDescriptorMetrics(d, false, {}, ascent, descent, bound);
  EXPECT_EQ(ascent, 5);
  EXPECT_EQ(descent, 6);
  EXPECT_EQ(bound.Left, 0);
  EXPECT_EQ(bound.Top, 0);
  // The name at position 1 gives a bottom of 0 while the other numbers are kept; 3.6 is rounded to
  // 4 for the right edge.
  ReadFontBBox(Array({"1", "/x", "3.6", "4"}), {}, bound);
  EXPECT_EQ(bound.Left, 1);
  EXPECT_EQ(bound.Bottom, 0);
  EXPECT_EQ(bound.Right, 4);
  EXPECT_EQ(bound.Top, 4);
}

// A Helvetica without descriptor or /Widths: the built-in widths by name.
TEST_F(FontDictTest, StandardFontWithoutWidthsUsesBuiltInTable) {
  // Names come from WinAnsi, so code 0 is ".notdef" and gets the 750 fallback from the Helvetica
  // table.
  TPDFCharsetNames names;
  FillEncodingNames(peWinAnsi, names);
  TPDFCharsetWidths widths;
  widths.fill(0);
  SetSubstituteFontWidths(names, widths);  // no system fonts: no change
  EXPECT_EQ(widths[65], 0);
  // The index is looked up by name, so this depends on "Helvetica" mapping to the same index (5)
  // used in the width cases.
  SetStandardWidths(StandardFontIndex("Helvetica"), names, widths);
  EXPECT_EQ(widths[65], 667);
  EXPECT_EQ(widths[0], 750);  // .notdef
}

// Code 33 takes ZapfDingbats' width 974 whatever its name, and codes 0 and 255 keep the prefilled
// value because this table has no width for them.
TEST_F(FontDictTest, ZapfDingbatsIgnoresGlyphNames) {
  TPDFCharsetNames names;
  FillEncodingNames(peStandard, names);
  names[33] = "anything";
  TPDFCharsetWidths widths;
  widths.fill(321);  // MissingWidth
  SetStandardWidths(StandardFontIndex("ZapfDingbats"), names, widths);
  EXPECT_EQ(widths[33], 974);
  EXPECT_EQ(widths[255], 321);
  EXPECT_EQ(widths[0], 321);
}

// --- packed per-code tables of a font record -------------------------------------

// Every entry reads back exactly as packed: empty ones, long ones beyond any
// small-string buffer, at both ends of the code range and next to each other.
TEST(PackedCharset, EveryCodeReadsBackWhatWasPacked) {
  // Long entries such as the 300-character name and the 40-unit Arabic run check storage beyond
  // any inline buffer.
  TPDFCharsetNames names;
  TPDFCharsetWide texts;
  names[0] = "space";
  names[1] = std::string(300, 'g');
  names[2] = "a";
  names[254] = "uni00410042";
  names[255] = "ydieresis";
  // A text holding one NUL unit is not empty, so packing must keep its length and not stop at the
  // NUL.
  texts[0] = std::u16string(1, u'\0');
  texts[65] = u"ffi";
  texts[66] = std::u16string(40, u'\x0627');
  texts[255] = u"\xFF";
  const TPDFPackedNames packedNames(names);
  const TPDFPackedWide packedTexts(texts);
  for (std::size_t code = 0; code < 256; ++code) {
    EXPECT_EQ(packedNames[code], names[code]) << code;
    EXPECT_EQ(packedTexts[code], texts[code]) << code;
  }
  // A default-made table reads empty at both ends of the code range.
  const TPDFPackedNames empty;
  EXPECT_TRUE(empty[0].empty());
  EXPECT_TRUE(empty[255].empty());
}

// Widths keep only the codes that differ from the common value, yet every
// code reads back bit for bit: a zero's sign, NaN, and values equal to the
// common one inside the kept range.
TEST(PackedWidths, EveryCodeReadsBackBitForBit) {
  // A NaN never compares equal to itself with EXPECT_EQ, so the checks below compare bit patterns
  // instead.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct TCase {
    const char* What;
    std::vector<std::pair<int, double>> Set;  // code, width
    double Fill;
  };
  const TCase cases[] = {
      {"all default", {}, 0.0},
      {"FirstChar 32 LastChar 126", {{32, 250}, {65, 722}, {100, 500}, {126, 541}}, 0.0},
      {"missing width everywhere else", {{40, 333}, {41, 333}}, 278.0},
      {"common value inside the range", {{10, 600}, {11, 278}, {12, 600}}, 278.0},
      {"first and last codes", {{0, 1}, {255, 2}}, 0.0},
      {"only the last code", {{255, 2}}, 0.0},
      {"negative zero against zero", {{7, -0.0}, {255, -0.0}}, 0.0},
      {"NaN", {{3, nan}}, 500.0},
  };
  for (const TCase& c : cases) {
    TPDFCharsetWidths widths;
    // Each case starts from its common value and then overrides the codes in Set, so the packer
    // must find the range that differs.
    widths.fill(c.Fill);
    for (auto [code, w] : c.Set) widths[static_cast<std::size_t>(code)] = w;
    // Building the packed table from a full array and reading all 256 codes checks that codes
    // outside the kept range come back as the common value.
    const TKPLPackedWidths packed(widths);
    // bit_cast tells -0.0 apart from 0.0 and matches NaN payloads exactly, which plain double
    // comparison cannot.
    for (std::size_t code = 0; code < 256; ++code)
      EXPECT_EQ(std::bit_cast<std::uint64_t>(packed[code]),
                std::bit_cast<std::uint64_t>(widths[code]))
          << c.What << ", code " << code;
  }
  // A default-made packed table reads 0.0 at any code.
  EXPECT_EQ(TKPLPackedWidths()[200], 0.0);
}

}  // namespace
