/*
 * Tests the CMap parser, the CMap registry and the quick ToUnicode scan, mostly by wrapping small
 * bfchar, bfrange, cidchar and cidrange sections in a fixed CMap frame and parsing the result.
 * Every lookup goes through Units, which asks both the indexed GetValue and the plain
 * GetValueByScan and fails if they disagree, so each expectation also checks the index against the
 * scan. Registry tests either load the built-in predefined CMaps or, through RegistryWithFakes,
 * take their text from a map, which makes it possible to build usecmap loops and chains. The last
 * test compares the stored resources with the system CMap files and with a generator script, and
 * skips itself when either is absent.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "CorvidPDFLibraryCommon.h"
#include "CorvidPDFLibraryResources.h"
#include "fonts/CorvidPDFLibraryCMap.h"
#include "reading/CorvidPDFLibraryBuffer.h"

// Readable failure messages for quick-scan entries.
void PrintTo(const TPDFCMapEntry& e, std::ostream* os) {
  *os << "{" << e.StartCode << "," << e.EndCode << ",[";
  // Each result unit is printed followed by a space, so an entry with an empty result prints as
  // "[]".
  for (auto u : e.ResultCodes) *os << u << " ";
  *os << "]}";
}

namespace {

// A ToUnicode-style CMap around the given sections.
std::string WrapCMap(const std::string& body, const std::string& type = "2") {
  // The codespace is fixed at two bytes, <0000> to <FFFF>. The type defaults to "2", which parses
  // as cmapToUnicode. Text appended to the returned string lands after endcmap, which is how the
  // NothingAfterEndcmap rows are built.
  return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapType " + type +
         " def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" + body +
         "\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// Uses a fresh parser for each call, so malformed-entry counts never carry over. ParseCMapText can
// throw EKPLError, as ConversionFailures expects.
std::unique_ptr<TCorvidPDFLibraryCMap> Parse(const std::string& text) {
  TCorvidPDFLibraryCMapParser parser;
  return parser.ParseCMapText(text);
}

// n is the number of units GetValue wrote, or -1 when the code is unmapped, in which case the
// returned string is empty.
std::u16string Units(const TCorvidPDFLibraryCMap& cmap, std::uint32_t code, int* count = nullptr) {
  TKPLCMapUnits u;
  int n = cmap.GetValue(code, u);
  TKPLCMapUnits v;
  // Both lookups must agree on the count and the units for every code asked, which is what
  // IndexedLookupMatchesScan relies on.
  EXPECT_EQ(n, cmap.GetValueByScan(code, v)) << "indexed and plain lookups differ at " << code;
  EXPECT_EQ(u, v) << "indexed and plain lookups differ at " << code;
  if (count) *count = n;
  std::u16string s;
  // Copies only the first n units, so any leftover contents of the unit buffer never reach the
  // result.
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(u[static_cast<std::size_t>(i)]));
  return s;
}

// ---------------------------------------------------------------------------
struct LookupCase {
  const char* name;
  std::string text;  // full CMap text
  std::uint32_t code;
  // The number of units for a mapped code, or -1 for an unmapped one.
  int count;  // GetValue result
  std::u16string units;
};

class CMapLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(CMapLookup, GetValue) {
  const LookupCase& c = GetParam();
  auto cmap = Parse(c.text);
  int n = 0;
  std::u16string got = Units(*cmap, c.code, &n);
  EXPECT_EQ(n, c.count);
  EXPECT_EQ(got, c.units);
}

// The three-code array is stored as one entry per code, so this map has four bfranges (see
// FlagsAndNames).
const std::string kArrayThenPlain = WrapCMap(
    "2 beginbfrange\n<0000> <0002> [<0041> <0042> <0043>]\n<0003> <0003> <0044>\nendbfrange");
// The one-byte source code <01> marks the map as single-byte, even though the codespace has two
// bytes.
const std::string kSingleByteChar = WrapCMap("1 beginbfchar\n<01> <0066006C>\nendbfchar");
// The section announces two entries but holds one. The entry that is present is still read.
const std::string kShortSection = WrapCMap("2 beginbfchar\n<0005> <0061>\nendbfchar");
// The later range yields U+FFFF + 1 = 0 at code 1: no unit, so the search
// goes on to the earlier containing range.
const std::string kWrapping =
    WrapCMap("2 beginbfrange\n<0001> <0001> <0042>\n<0000> <0002> <FFFF>\nendbfrange");

// Examples: RangeStepsEveryUnit at 0x12 is 2 past 0x10, so both units gain 2, giving 0x43 0x63
// ("Cc"). HugeBFRange adds 0xFFFFFFFF to 0x41 and keeps 16 bits, giving 0x40. CIDRangeGIDToCID
// gives 633 + (0x8141 - 0x8140) = 634 = 0x27A. A single surrogate pair steps the code point:
// U+1D434 + 5 = U+1D439, and U+1D7FF + 1 = U+1D800. Past U+10FFFF, each unit steps separately
// instead: DBFF becomes DC00 and DFFF becomes E000. A two-digit destination is rejected here, and
// at most four units are kept.
INSTANTIATE_TEST_SUITE_P(
    Parser, CMapLookup,
    ::testing::Values(
        LookupCase{"ArrayCode0", kArrayThenPlain, 0, 1, u"A"},
        LookupCase{"ArrayCode2", kArrayThenPlain, 2, 1, u"C"},
        LookupCase{"EntryAfterArray", kArrayThenPlain, 3, 1, u"D"},
        LookupCase{"AfterAll", kArrayThenPlain, 4, -1, u""},
        LookupCase{"SingleByteTwoUnits", kSingleByteChar, 1, 2, u"fl"},
        LookupCase{"SingleByteRange", WrapCMap("1 beginbfrange\n<20> <7E> <0020>\nendbfrange"),
                   0x41, 1, u"A"},
        LookupCase{"TwoDigitDestination", WrapCMap("1 beginbfchar\n<0001> <41>\nendbfchar"), 1, -1,
                   u""},
        LookupCase{"ShortSection", kShortSection, 5, 1, u"a"},
        LookupCase{"DecimalDestination", WrapCMap("1 beginbfchar\n<0007> 65\nendbfchar"), 7, 1,
                   u"A"},
        LookupCase{"ThreeUnits", WrapCMap("1 beginbfchar\n<0041> <006600660069>\nendbfchar"), 0x41,
                   3, u"ffi"},
        LookupCase{"FiveUnitsKeepFour",
                   WrapCMap("1 beginbfchar\n<0041> <00610062006300640065>\nendbfchar"), 0x41, 4,
                   u"abcd"},
        LookupCase{"RangeStepsEveryUnit",
                   WrapCMap("1 beginbfrange\n<0010> <0012> <00410061>\nendbfrange"), 0x12, 2,
                   u"Cc"},
        // A destination that is one surrogate pair steps the character
        // (example-multiple.pdf: math italic F was U+1E839, not U+1D439).
        LookupCase{"SurrogatePairRangeStepsTheCharacter",
                   WrapCMap("1 beginbfrange\n<0010> <0015> <D835DC34>\nendbfrange"), 0x15, 2,
                   u"\U0001D439"},
        LookupCase{"SurrogatePairRangeCarriesIntoTheHighUnit",
                   WrapCMap("1 beginbfrange\n<0000> <0010> <D835DFFF>\nendbfrange"), 1, 2,
                   u"\U0001D800"},
        LookupCase{"SurrogatePairRangePastUnicodeStepsUnits",
                   WrapCMap("1 beginbfrange\n<0000> <0010> <DBFFDFFF>\nendbfrange"), 1, 2,
                   u"\xDC00\xE000"},
        // A later mapping of a code replaces an earlier one (T2A fonts: 0x69
        // is Latin i in a range, then Cyrillic i in a bfchar).
        LookupCase{
            "LaterRangeWins",
            WrapCMap("2 beginbfrange\n<0000> <00FF> <0041>\n<0010> <0010> <005A>\nendbfrange"),
            0x10, 1, u"Z"},
        LookupCase{"LaterCharOverridesRange",
                   WrapCMap("1 beginbfrange\n<0061> <007A> <0061>\nendbfrange\n"
                            "1 beginbfchar\n<0069> <0456>\nendbfchar"),
                   0x69, 1, u"\x0456"},
        LookupCase{"EarlierRangeStillAnswersOtherCodes",
                   WrapCMap("1 beginbfrange\n<0061> <007A> <0061>\nendbfrange\n"
                            "1 beginbfchar\n<0069> <0456>\nendbfchar"),
                   0x6A, 1, u"j"},
        LookupCase{"NothingAfterEndcmap",
                   WrapCMap("1 beginbfchar\n<0001> <0041>\nendbfchar") +
                       "1 beginbfchar\n<0001> <201C>\nendbfchar\n",
                   1, 1, u"A"},
        LookupCase{
            "ZeroRangeSkipped",
            WrapCMap("2 beginbfrange\n<0000> <00FF> <0000>\n<0010> <0010> <005A>\nendbfrange"),
            0x10, 1, u"Z"},
        LookupCase{"WrapFallsThrough", kWrapping, 1, 1, u"B"},
        LookupCase{"WrapOtherCode", kWrapping, 0, 1, u"\xFFFF"},
        LookupCase{"BoundLengthsDiffer", WrapCMap("1 beginbfrange\n<0010> <12> <0041>\nendbfrange"),
                   0x10, -1, u""},
        LookupCase{"NonNumericCountReadsZero", WrapCMap("x beginbfchar\n<0001> <0041>\nendbfchar"),
                   1, -1, u""},
        LookupCase{"EntriesBeyondCountIgnored",
                   WrapCMap("1 beginbfchar\n<0001> <0041>\n<0002> <0042>\nendbfchar"), 2, -1, u""},
        LookupCase{"SectionBeforeBegincmap",
                   "1 beginbfchar <0001> <0041> endbfchar\nbegincmap\nendcmap\n", 1, -1, u""},
        LookupCase{"CIDRangeGIDToCID",
                   WrapCMap("1 begincidrange\n<8140> <817E> 633\nendcidrange", "1"), 0x8141, 1,
                   u"\x027A"},
        LookupCase{"CIDCharHexCID", WrapCMap("1 begincidchar\n<0020> <0001>\nendcidchar", "0"),
                   0x20, 1, u"\x0001"},
        LookupCase{"CIDRangesIgnoredForUnicodeType",
                   WrapCMap("1 begincidrange\n<0020> <0030> 1\nendcidrange", "2"), 0x20, -1, u""},
        LookupCase{
            "CIDArrayRestOfSectionSkipped",
            WrapCMap("2 begincidrange\n<0020> <0021> [1 2]\n<0040> <0040> 7\nendcidrange", "1"),
            0x40, -1, u""},
        LookupCase{"HugeBFRange",
                   WrapCMap("1 beginbfrange\n<00000000> <FFFFFFFF> <0041>\nendbfrange"), 0xFFFFFFFF,
                   1, u"\x0040"},
        // A commented-out entry is white space, not an entry that fails the
        // parse (TeX's LGR ToUnicode CMaps, greek-utf8.pdf).
        LookupCase{"CommentInsideSection",
                   WrapCMap("3 beginbfchar\n<0001> <0041>\n% <0002> /internalchar2\n"
                            "<0003> <0043>\n<0004> <0044>\nendbfchar"),
                   4, 1, u"D"},
        LookupCase{"CommentInsideRangeArray",
                   WrapCMap("1 beginbfrange\n<0000> <0001> [<0041> % <0058>\n<0042>]\nendbfrange"),
                   1, 1, u"B"},
        LookupCase{"HugeSectionCount", WrapCMap("2147483647 beginbfchar\n<0001> <0041>\nendbfchar"),
                   1, 1, u"A"}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
TEST(CMapParser, FlagsAndNames) {
  // Type 2 reads as cmapToUnicode, and the codespace set by WrapCMap gives one codespace range.
  auto single = Parse(kSingleByteChar);
  EXPECT_TRUE(single->SingleByteCMap());
  EXPECT_EQ(single->CMapType(), cmapToUnicode);
  EXPECT_EQ(single->CodespaceRanges().size(), 1u);

  // The flag is set by a one-byte first bound even when the entry is invalid.
  auto invalid = Parse(WrapCMap("1 beginbfrange\n<20> <0030> <0041>\nendbfrange"));
  EXPECT_TRUE(invalid->SingleByteCMap());
  EXPECT_TRUE(invalid->BFRanges().empty());

  // The two entries become four ranges because the array over codes 0 to 2 is split into one range
  // per code.
  auto wide = Parse(kArrayThenPlain);
  EXPECT_FALSE(wide->SingleByteCMap());
  EXPECT_EQ(wide->BFRanges().size(), 4u);

  // No codespace is needed. A map parsed alone records its parent's name but leaves the parent id
  // at -1, because only the registry resolves parents.
  auto child = Parse("/CMapType 1 def\n/UniJIS-UCS2-H usecmap\nbegincmap\nendcmap\n");
  EXPECT_EQ(child->UseCMapName(), "UniJIS-UCS2-H");
  EXPECT_EQ(child->CMapType(), cmapGIDToCID);
  EXPECT_EQ(child->UseCMap(), -1);
}

TEST(CMapParser, ParsesFromBuffer) {
  TKPLBuffer buffer;
  // Feeds the same text through a TKPLBuffer, so ParseCMap must give the same answer as
  // ParseCMapText.
  buffer.SetAnsiStringSource(kArrayThenPlain);
  TCorvidPDFLibraryCMapParser parser;
  auto cmap = parser.ParseCMap(buffer);
  EXPECT_EQ(Units(*cmap, 3), u"D");
}

TEST(CMapParser, ConversionFailures) {
  // A CID bound outside "<>" that is no number abandons the map.
  EXPECT_THROW(Parse(WrapCMap("1 begincidchar\nabc 5\nendcidchar", "1")), EKPLError);
}

// A malformed bfchar or bfrange entry is skipped and numbered; the entries
// around it, and the sections after it, stay.
struct MalformedCase {
  const char* name;
  std::string body;
  // Entry numbers count from 1 across all sections of the map: in SecondOfTwoSections, the bad
  // entry is the second of the second section but number 3 overall.
  std::vector<std::int32_t> malformed;
  // Codes that map to an empty string are expected to be unmapped, and Units returns "" for them.
  std::map<std::uint32_t, std::u16string> codes;  // code -> text ("" = unmapped)
};

class CMapMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(CMapMalformed, EntrySkippedRestKept) {
  const MalformedCase& c = GetParam();
  TCorvidPDFLibraryCMapParser parser;
  std::unique_ptr<TCorvidPDFLibraryCMap> cmap;
  // A malformed entry must not throw, so the whole map survives.
  ASSERT_NO_THROW(cmap = parser.ParseCMapText(WrapCMap(c.body)));
  EXPECT_EQ(parser.MalformedEntries(), c.malformed);
  for (const auto& [code, text] : c.codes) EXPECT_EQ(Units(*cmap, code), text) << code;
  // The quick scan skips the same entry and keeps the rest in place.
  bool single = false;
  // Runs the quick scan over the same text. Its merged strings cover only codes 0 to 255, so codes
  // above that are checked only against the full parser.
  const TPDFCMap quick = ParseDisplayCMap(WrapCMap(c.body), single);
  std::array<std::u16string, 256> strings;
  MergeDisplayRanges(quick, strings);
  for (const auto& [code, text] : c.codes) {
    if (code < 256) {
      EXPECT_EQ(strings[code], text) << "quick scan, code " << code;
    }
  }
}

// ShortArrayKeepsItsCodes: an array shorter than its range maps the codes it covers and leaves the
// rest unmapped. BadArrayElement: a bad element empties only its own code, and the element after
// it still maps code 2.
INSTANTIATE_TEST_SUITE_P(
    Parser, CMapMalformed,
    ::testing::Values(
        MalformedCase{"CharDestinationNotANumber",
                      "3 beginbfchar\n<0041> <0061>\n<0042> zz\n<0043> <0063>\nendbfchar\n"
                      "1 beginbfchar\n<0044> <0064>\nendbfchar",
                      {2},
                      {{0x41, u"a"}, {0x42, u""}, {0x43, u"c"}, {0x44, u"d"}}},
        MalformedCase{"CharDestinationName",
                      "2 beginbfchar\n<0001> /A\n<0002> <0042>\nendbfchar",
                      {1},
                      {{1, u""}, {2, u"B"}}},
        MalformedCase{"CharCodeNotHex",
                      "2 beginbfchar\n<zz> <0041>\n<0002> <0042>\nendbfchar",
                      {1},
                      {{2, u"B"}}},
        MalformedCase{"RangeBoundNotANumber",
                      "2 beginbfrange\n<0001> q <0041>\n<0010> <0011> <0061>\nendbfrange",
                      {1},
                      {{1, u""}, {0x10, u"a"}, {0x11, u"b"}}},
        MalformedCase{"ShortArrayKeepsItsCodes",
                      "2 beginbfrange\n<0000> <0002> [<0041>]\n<0010> <0010> <0061>\nendbfrange",
                      {1},
                      {{0, u"A"}, {1, u""}, {2, u""}, {0x10, u"a"}}},
        MalformedCase{"BadArrayElement",
                      "2 beginbfrange\n<0000> <0002> [<0041> x <0043>]\n<0010> <0010> "
                      "<0061>\nendbfrange",
                      {1},
                      {{0, u"A"}, {1, u""}, {2, u"C"}, {0x10, u"a"}}},
        MalformedCase{"SecondOfTwoSections",
                      "1 beginbfchar\n<0001> <0041>\nendbfchar\n"
                      "2 beginbfrange\n<0002> <0003> <0042>\n<0004> <0004> bad\nendbfrange",
                      {3},
                      {{1, u"A"}, {3, u"C"}, {4, u""}}}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) {
      return std::string(info.param.name);
    });

TEST(CMapParser, HostileInputEndsQuickly) {
  // A four-billion-code array whose destinations run out with the text.
  auto open = Parse("begincmap\n1 beginbfrange\n<00000000> <FFFFFFFF> [<0041> <0042> ");
  // Each of the two destinations that are present becomes its own range. The parse does not walk
  // the whole four-billion-code span.
  EXPECT_EQ(open->BFRanges().size(), 2u);
  // Unterminated hex and dictionary tokens end the parse.
  EXPECT_TRUE(Parse("begincmap 1 beginbfchar <0001> <00")->BFRanges().empty());
  EXPECT_TRUE(Parse("begincmap << /A 1 ")->BFRanges().empty());
  // A token needs a delimiter after it, so text ending in a keyword ends there.
  EXPECT_TRUE(Parse("begincmap 1 beginbfchar <0001> <0041> endbfchar")->BFRanges().size() == 1);
}

TEST(CMapParser, IdentityToUnicodeName) {
  // An identity map answers any code with that same code as one unit, without any sections.
  TCorvidPDFLibraryCMap identity;
  identity.SetIdentityMapping();
  int n = 0;
  EXPECT_EQ(Units(identity, 0x4E2D, &n), u"\x4E2D");
  EXPECT_EQ(n, 1);
}

// The interval index must give the plain scan's first-match answer for any
// mix of overlapping, nested and wrapping ranges.
TEST(CMapParser, IndexedLookupMatchesScan) {
  // A fixed seed makes every run build the same ranges.
  std::mt19937 rng(8);
  for (int round = 0; round < 20; ++round) {
    std::ostringstream body;
    // Up to 60 ranges. Their bounds stay below 300 + 80, so the codes 0 to 399 asked below cover
    // every range and some codes past them.
    const int n = 1 + static_cast<int>(rng() % 60);
    body << n << " beginbfrange\n";
    for (int i = 0; i < n; ++i) {
      unsigned lo = rng() % 300, hi = lo + rng() % 80;
      // About a quarter of the destinations are zero, which the parser skips (see
      // ZeroRangeSkipped). Some others sit near 0xFFFF, so stepping wraps them to zero and the
      // lookup must fall through to an earlier range (see kWrapping).
      unsigned v = (rng() % 4 == 0) ? 0 : (rng() % 3 == 0 ? 0xFFF0 + rng() % 16 : rng() % 0x10000);
      char buf[64];
      // Each destination is two units: v, then a unit from 0 to 2.
      std::snprintf(buf, sizeof buf, "<%04X> <%04X> <%04X%04X>\n", lo, hi, v,
                    static_cast<unsigned>(rng() % 3));
      body << buf;
    }
    body << "endbfrange\n";
    auto cmap = Parse(WrapCMap(body.str()));
    // The result is not used. Units itself fails the test if the indexed and plain lookups differ.
    for (std::uint32_t code = 0; code < 400; ++code) Units(*cmap, code);
  }
}

// ---------------------------------------------------------------------------
// Registry with predefined CMaps served from a table instead of the resources.
class RegistryWithFakes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Serves the text of a predefined name from fakes and returns false for any other name, which
    // the registry treats as unavailable text. The first argument is not used.
    registry.OnLoadPredefined = [this](int, std::string_view name, std::string& text) {
      auto it = fakes.find(std::string(name));
      if (it == fakes.end()) return false;
      text = it->second;
      return true;
    };
  }
  // Filled by each test before its first GetCMAP, because the loader reads this map only when a
  // CMap is loaded.
  std::map<std::string, std::string> fakes;
  TKPLCMapRegistry registry;
};

TEST_F(RegistryWithFakes, UseCMapLoopEnds) {
  fakes["H"] = "/CMapType 1 def /V usecmap begincmap 1 begincidchar <41> 1 endcidchar endcmap ";
  fakes["V"] = "/CMapType 1 def /H usecmap begincmap 1 begincidchar <42> 2 endcidchar endcmap ";
  // Loading H pulls in V as its parent, and V names H back. H is already loaded, so the loop ends
  // with each CMap pointing at the other.
  const std::int32_t h = registry.GetCMAP("H");
  ASSERT_EQ(h, 0);
  EXPECT_EQ(registry.CMapCount(), 2);
  EXPECT_EQ(registry.CMap(0)->UseCMap(), 1);
  EXPECT_EQ(registry.CMap(1)->UseCMap(), 0);
  // 0x42 is mapped only by V, so the lookup falls through to the parent. 0x43 is mapped by
  // neither, and the lookup returns -1 without walking the loop forever.
  EXPECT_EQ(registry.ResourceCMapGetValue(h, 0x42), 2);  // from the parent
  EXPECT_EQ(registry.ResourceCMapGetValue(h, 0x43), -1);
  // Each name was loaded once, even though the loop refers to both names twice.
  EXPECT_EQ(registry.PredefinedLoads(), 2);
}

TEST_F(RegistryWithFakes, SelfReferenceAndMissingParent) {
  fakes["Roman"] = "/CMapType 1 def /Roman usecmap begincmap endcmap ";
  fakes["Katakana"] = "/CMapType 1 def /NoSuchCMap usecmap begincmap endcmap ";
  EXPECT_EQ(registry.GetCMAP("Roman"), 0);
  // A CMap that names itself as parent gets its own id. Lookups through it still end, returning
  // -1.
  EXPECT_EQ(registry.CMap(0)->UseCMap(), 0);
  EXPECT_EQ(registry.ResourceCMapGetValue(0, 5), -1);
  EXPECT_EQ(registry.GetCMAP("Katakana"), 1);
  // A parent that cannot be loaded leaves the id at -1.
  EXPECT_EQ(registry.CMap(1)->UseCMap(), -1);
  // A predefined name whose text is unavailable reads as an empty CMap.
  EXPECT_EQ(registry.GetCMAP("Hiragana"), 2);
  EXPECT_TRUE(registry.CMap(2)->CIDRanges().empty());
}

TEST_F(RegistryWithFakes, ChainDepthIsBounded) {
  // Each predefined name uses the next one: the chain stops at the bound.
  for (int i = 0; i + 1 < kPredefinedCMapCount; ++i)
    fakes[std::string(PredefinedCMapName(i))] =
        "/" + std::string(PredefinedCMapName(i + 1)) + " usecmap begincmap endcmap ";
  registry.GetCMAP(std::string(PredefinedCMapName(0)));
  // The starting CMap plus kMaxUseCMapDepth parents: the names past the bound are never loaded.
  EXPECT_EQ(registry.CMapCount(), kpl_limits::kMaxUseCMapDepth + 1);
}

TEST(CMapRegistry, AddFromStringKeepsFirstAndDoesNotResolveParent) {
  TKPLCMapRegistry registry;
  const std::int32_t a =
      registry.ResourcesAddCMapFromString("Emb", "/H usecmap begincmap endcmap ");
  // A second add under a name already present returns the first id and ignores the new text.
  EXPECT_EQ(registry.ResourcesAddCMapFromString("Emb", kArrayThenPlain), a);
  EXPECT_EQ(registry.CMap(a)->UseCMapName(), "H");
  // Adding from a string records the parent's name but does not load the parent.
  EXPECT_EQ(registry.CMap(a)->UseCMap(), -1);
  EXPECT_EQ(registry.CMap(a)->CMapName(), "Emb");
  EXPECT_EQ(registry.GetCMAP("Emb"), a);
  EXPECT_EQ(registry.GetCMAP("identity-h"), -1);  // names compare case-sensitively
  EXPECT_EQ(registry.GetCMAP("UniGB-UTF32-V"), -1);
}

TEST(CMapRegistry, IdOutOfRange) {
  TKPLCMapRegistry registry;
  for (const char* n : {"A", "B", "C"}) registry.ResourcesAddCMapFromString(n, kArrayThenPlain);
  ASSERT_EQ(registry.CMapCount(), 3);
  // Ids at or past CMapCount, and negative ids, read as unmapped.
  for (std::int32_t id : {165, 3, -1, -2})
    EXPECT_EQ(registry.ResourceCMapGetValue(id, 1), -1) << id;
  TKestrelPDFCodeList codes{7};
  // A bad id returns false and empties the code list, so the 7 put in earlier is gone.
  EXPECT_FALSE(registry.ResourceCMapCodeSplit(-1, "AB", codes));
  EXPECT_TRUE(codes.empty());
  // Empty bytes return false, even for a valid id.
  EXPECT_FALSE(registry.ResourceCMapCodeSplit(0, "", codes));
}

TEST(CMapRegistry, PredefinedParentLoadedOnce) {
  TKPLCMapRegistry registry;
  const std::int32_t v = registry.GetCMAP("UniJIS-UCS2-V");
  ASSERT_GE(v, 0);
  // Loading the V map also loads its parent H, so two loads happen.
  EXPECT_EQ(registry.PredefinedLoads(), 2);
  ASSERT_EQ(registry.CMapCount(), 2);
  const std::int32_t h = registry.CMap(v)->UseCMap();
  EXPECT_EQ(registry.CMap(h)->CMapName(), "UniJIS-UCS2-H");
  EXPECT_EQ(registry.GetCMAP("UniJIS-UCS2-V"), v);
  EXPECT_EQ(registry.GetCMAP("UniJIS-UCS2-H"), h);
  // Asking again for either name returns the ids already loaded, without a new load.
  EXPECT_EQ(registry.PredefinedLoads(), 2);
  // U+4E00 is mapped only by the parent: Adobe-Japan1 CID 1200.
  EXPECT_EQ(registry.ResourceCMapGetValue(v, 0x4E00), 1200);
  EXPECT_EQ(registry.ResourceCMapGetValue(h, 0x4E00), 1200);
  // A vertical form the child maps itself: U+3001 (ideographic comma).
  EXPECT_EQ(registry.ResourceCMapGetValue(h, 0x3001), 634);
  EXPECT_EQ(registry.ResourceCMapGetValue(v, 0x3001), 7887);
  // Resource ids of the two predefined maps: the index in the predefined list, offset by the first
  // predefined resource id.
  EXPECT_EQ(PredefinedCMapIndex("UniJIS-UCS2-V") + kFirstPredefinedCMapResource, 11136);
  EXPECT_EQ(PredefinedCMapIndex("UniJIS-UCS2-H") + kFirstPredefinedCMapResource, 11133);
}

struct SplitCase {
  const char* name;
  const char* cmap;  // predefined name, or "single" for a one-byte CMap
  std::string bytes;
  TKestrelPDFCodeList codes;
};

class CMapCodeSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CMapCodeSplit, Splits) {
  const SplitCase& c = GetParam();
  TKPLCMapRegistry registry;
  // "single" builds a map whose only one-byte codes are 0x20 to 0x7E, while the codespace from
  // WrapCMap is two bytes.
  std::int32_t id = std::string(c.cmap) == "single"
                        ? registry.ResourcesAddCMapFromString(
                              "single", WrapCMap("1 begincidrange\n<20> <7E> 1\nendcidrange", "1"))
                        : registry.GetCMAP(c.cmap);
  ASSERT_GE(id, 0);
  TKestrelPDFCodeList codes;
  // The split succeeds exactly when the row expects at least one code.
  EXPECT_EQ(registry.ResourceCMapCodeSplit(id, c.bytes, codes), !c.codes.empty());
  EXPECT_EQ(codes, c.codes);
}

// Identity maps take big-endian byte pairs and drop an odd last byte. In the single-byte map, 0x41
// is mapped alone, 0x81 0x40 is taken as the two-byte code 0x8140, and a lone trailing 0x81
// becomes its own code.
INSTANTIATE_TEST_SUITE_P(
    Registry, CMapCodeSplit,
    ::testing::Values(
        SplitCase{"IdentityPairs", "Identity-H", "\x30\x42\x30\x44", {0x3042, 0x3044}},
        SplitCase{"IdentityOddByteDropped", "Identity-H", "\x30\x42\x30", {0x3042}},
        SplitCase{"SingleThenDouble", "single", "\x41\x81\x40", {0x41, 0x8140}},
        SplitCase{"UnmappedLastByteAlone", "single", "\x41\x81", {0x41, 0x81}},
        SplitCase{"ShiftJISPredefined", "90ms-RKSJ-H", "\x41\x82\xA0", {0x41, 0x82A0}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(CMapRegistry, EveryPredefinedCMapLoads) {
  TKPLCMapRegistry registry;
  int withParent = 0;
  for (int i = 0; i < kPredefinedCMapCount; ++i) {
    const std::string name(PredefinedCMapName(i));
    // Each name is loaded in order. A parent loaded earlier as some other CMap's parent is reused,
    // not loaded again.
    const std::int32_t id = registry.GetCMAP(name);
    ASSERT_GE(id, 0) << name;
    const TCorvidPDFLibraryCMap* cmap = registry.CMap(id);
    EXPECT_EQ(cmap->CMapName(), name);
    EXPECT_EQ(cmap->CMapType(), cmapGIDToCID) << name;
    // Only a CMap built on a parent may add no ranges (Identity-V, CNS2-V).
    EXPECT_TRUE(!cmap->CIDRanges().empty() || !cmap->UseCMapName().empty()) << name;
    if (!cmap->UseCMapName().empty()) {
      ++withParent;
      ASSERT_GE(cmap->UseCMap(), 0) << name;
      EXPECT_EQ(registry.CMap(cmap->UseCMap())->CMapName(), cmap->UseCMapName());
    }
  }
  // Number of predefined maps that name a parent. Each parent must resolve to a loaded map with
  // that exact name.
  EXPECT_EQ(withParent, 70);
  // One load per predefined name, although many are also reached as parents.
  EXPECT_EQ(registry.PredefinedLoads(), kPredefinedCMapCount);
}

// ---------------------------------------------------------------------------
// Quick ToUnicode scan.
struct DisplayCase {
  const char* name;
  std::string text;
  bool singleByte;
  // The entries expected from the quick scan, in the order it finds them.
  TPDFCMap entries;
};

class DisplayScan : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayScan, Entries) {
  const DisplayCase& c = GetParam();
  bool single = false;
  TPDFCMap got = ParseDisplayCMap(c.text, single);
  EXPECT_EQ(single, c.singleByte);
  EXPECT_EQ(got, c.entries);
}

// Unlike the full parser, the quick scan reads a two-digit destination as one unit. It reads cid
// sections when there are no bf sections, and reads an unclosed section up to endcmap. It drops
// codes above 16 bits, finds nothing without a codespace, and reads nothing after endcmap.
INSTANTIATE_TEST_SUITE_P(
    Quick, DisplayScan,
    ::testing::Values(
        DisplayCase{"ArrayThenPlain",
                    kArrayThenPlain,
                    false,
                    {{0, 0, {0x41}}, {1, 1, {0x42}}, {2, 2, {0x43}}, {3, 3, {0x44}}}},
        DisplayCase{"TwoDigitDestinationIsOneUnit",
                    WrapCMap("1 beginbfchar\n<0001> <41>\nendbfchar"),
                    false,
                    {{1, 1, {0x41}}}},
        DisplayCase{"LongDestination",
                    WrapCMap("1 beginbfchar\n<0001> <0066006C>\nendbfchar"),
                    false,
                    {{1, 1, {0x66, 0x6C}}}},
        DisplayCase{
            "SingleByteSpace",
            "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <01> <0041> endbfchar",
            true,
            {{1, 1, {0x41}}}},
        DisplayCase{
            "CharsUpToEndcmap", WrapCMap("1 beginbfchar\n<0001> <0041>"), false, {{1, 1, {0x41}}}},
        DisplayCase{"CharThenRange",
                    WrapCMap("1 beginbfchar <0001> <0041> endbfchar 1 beginbfrange <0010> <0011> "
                             "<0061> endbfrange"),
                    false,
                    {{1, 1, {0x41}}, {0x10, 0x11, {0x61}}}},
        DisplayCase{"CIDSectionsWhenNoBF",
                    WrapCMap("1 begincidrange <0010> <0011> <0061> endcidrange"),
                    false,
                    {{0x10, 0x11, {0x61}}}},
        DisplayCase{"CodesAbove16BitsSkipped",
                    WrapCMap("1 beginbfrange <10000> <10001> <0061> endbfrange"),
                    false,
                    {}},
        DisplayCase{"NoCodespace", "1 beginbfchar <0001> <0041> endbfchar", false, {}},
        DisplayCase{"NothingAfterEndcmap",
                    WrapCMap("1 beginbfchar <0001> <0041> endbfchar") +
                        "1 beginbfrange <0041> <0045> <201C> endbfrange",
                    false,
                    {{1, 1, {0x41}}}},
        DisplayCase{"CommentedEntryIsNoEntry",
                    WrapCMap("2 beginbfchar\n<0001> <0041>\n% <0002> /x\n<0003> <0043>\nendbfchar"),
                    false,
                    {{1, 1, {0x41}}, {3, 3, {0x43}}}},
        DisplayCase{"HugeArrayEndsWithText",
                    WrapCMap("1 beginbfrange <0000> <FFFFFFFF> [<0041> <0042> endbfrange"),
                    false,
                    {{0, 0, {0x41}}, {1, 1, {0x42}}}}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

TEST(DisplayScan, SurrogatePairEntriesStepTheCharacter) {
  const TPDFCMapEntry pair = {0x20, 0x25, {0xD835, 0xDC34}};
  // A destination that is exactly one surrogate pair steps the code point: 0x25 - 0x20 = 5, and
  // U+1D434 + 5 = U+1D439.
  EXPECT_EQ(DisplayEntryText(pair, 0x20), u"\U0001D434");
  EXPECT_EQ(DisplayEntryText(pair, 0x25), u"\U0001D439");
  // Other destinations step every unit.
  EXPECT_EQ(DisplayEntryText({0x20, 0x25, {0x41, 0x61}}, 0x22), u"Cc");
  // With three units, each unit steps by itself: D835 becomes D836, DC34 becomes DC35, and 0x41
  // becomes 0x42 ("B").
  EXPECT_EQ(DisplayEntryText({0x20, 0x25, {0xD835, 0xDC34, 0x41}}, 0x21),
            u"\xD836\xDC35"
            u"B");
  std::array<std::u16string, 256> strings;
  // The merge fills codes 0x20 to 0x25 from the entry. Code 0x23 is 3 past the start, so it gets
  // U+1D437.
  MergeDisplayRanges({pair}, strings);
  EXPECT_EQ(strings[0x23], u"\U0001D437");
}

TEST(DisplayScan, MergeLastContainingEntryWins) {
  TPDFCMap entries = {{0x20, 0x22, {0x41}}, {0x21, 0x21, {0x61, 0x62}}, {0x100, 0x200, {0x30}}};
  std::array<std::u16string, 256> strings;
  strings[0x10] = u"keep";
  // Where entries overlap, the later one wins (0x21 gets "ab"). Codes that no entry covers keep
  // their old string, and entries starting at 0x100 or above fall outside the 256 slots.
  MergeDisplayRanges(entries, strings);
  EXPECT_EQ(strings[0x20], u"A");
  EXPECT_EQ(strings[0x21], u"ab");
  EXPECT_EQ(strings[0x22], u"C");
  EXPECT_EQ(strings[0x10], u"keep");
  EXPECT_EQ(strings[0xFF], u"");
}

// ---------------------------------------------------------------------------
// The committed resources agree with their sources (skipped without them).
TEST(CMapResources, AgreeWithSources) {
  // GLEANER_SOURCE_DIR is the source root supplied at build time. The data and the generator
  // script are found relative to it.
  const std::string root = GLEANER_SOURCE_DIR;
  if (!std::filesystem::exists("/usr/share/poppler/cMap") ||
      !std::filesystem::exists(root + "/../shared/data/cid-unicode-overrides.tsv"))
    GTEST_SKIP() << "poppler-data or ../shared/data not present";
  // Each predefined CMap is its Adobe file byte for byte.
  const char* folders[] = {"", "Adobe-Japan1/", "Adobe-CNS1/", "Adobe-GB1/", "Adobe-Korea1/"};
  for (int i = 0; i < kPredefinedCMapCount; ++i) {
    const std::string name(PredefinedCMapName(i));
    std::string source;
    for (const char* f : folders) {
      std::ifstream in("/usr/share/poppler/cMap/" + std::string(f) + name, std::ios::binary);
      if (in) {
        source.assign(std::istreambuf_iterator<char>(in), {});
        break;
      }
    }
    std::string stored;
    // A predefined map's resource id is its index in the predefined list plus
    // kFirstPredefinedCMapResource.
    ASSERT_TRUE(LoadBuiltinResource(kFirstPredefinedCMapResource + i, stored)) << name;
    EXPECT_EQ(stored, source) << name;
  }
  // The derived tables: the generator compares them with what it would build.
  if (std::system("python3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not present";
  const std::string cmd = "python3 " + root + "/tools/make_cmap_resources.py --check > /dev/null";
  // The generator's --check run must exit with status 0, meaning the stored derived tables match
  // what it would build.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
