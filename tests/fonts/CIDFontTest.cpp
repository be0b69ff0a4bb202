/*
 * Checks the CID-font helpers against small hand-written inputs: /W arrays, /DW2 and CIDSystemInfo
 * decoded from PDF text, CIDToGIDMap byte strings, code-page choice, standard glyph order rows,
 * the built-in and packed width tables, and the shared collection tables. Each case decodes into
 * its own TPDFStructure store, so objects from one case are never seen by another. The
 * parameterised suites take each row's test name from its first field. The collection-table test
 * releases the shared tables halfway and expects GetCodePageMap to load them again with identical
 * contents.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fonts/CorvidPDFLibraryCIDFont.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

// ---------------------------------------------------------------------------
// /W arrays.
struct WidthsCase {
  // Becomes the test name through the lambda passed to INSTANTIATE_TEST_SUITE_P, so it must be
  // unique among the rows and use only letters, digits and underscores, as gtest requires of
  // parameter names.
  const char* name;
  const char* w;
  // Multiplies each width. ScaledHalvesToEven shows how halves are rounded: 301 * 0.5 = 150.5
  // gives 150, 303 * 0.5 = 151.5 gives 152, and [5] gives 2.5, which becomes 2.
  double scale;
  // Expected EntryCount: one entry per kept range and one per kept list element. "[1 [500 600] 10
  // 12 250]" gives 2 + 1 = 3. A list element that is no number uses up its CID without adding an
  // entry, so "[1 [500 /X 700]]" gives 2 entries, and CID 2 has none.
  int entries;
  // CID -> width, or nullopt for "no entry" (the default applies).
  std::vector<std::pair<std::int64_t, std::optional<std::int32_t>>> lookups;
};

class CIDWidths : public ::testing::TestWithParam<WidthsCase> {};

// Builds the widths with default 1000, checks the count, then looks up every listed CID. CIDs
// outside all entries must report not found rather than the default.
TEST_P(CIDWidths, Build) {
  const WidthsCase& c = GetParam();
  TPDFStructure store;
  TPDFObject* w = store.Decode(c.w);
  ASSERT_TRUE(w->IsArray()) << c.w;
  auto widths = BuildCIDWidths(w->AsArrayObj(), 1000, c.scale);
  EXPECT_EQ(widths->DefaultWidth(), 1000);
  EXPECT_EQ(widths->EntryCount(), c.entries);
  for (const auto& [cid, expected] : c.lookups) {
    // Starts at a value that no row expects, so a Find that returns true without writing shows up
    // as a mismatch.
    std::int32_t got = -12345;
    const bool found = widths->Find(cid, got);
    EXPECT_EQ(found, expected.has_value()) << "CID " << cid;
    // The width is compared only when both sides found the CID, so a missing entry is reported
    // once, by the found check above.
    if (expected && found) {
      EXPECT_EQ(got, *expected) << "CID " << cid;
    }
  }
}

// Rows with duplicates show that Find answers from the earliest entry: in FourBillionCIDs, CID 7
// gives 500 from the first range, not 1 from the later one. A first CID that is negative, or a
// value of the wrong kind, stops the walk but keeps the entries already read. A range whose last
// CID is below its first, such as 10 5, adds nothing. The range 0..4294967295 holds every 32-bit
// CID, and 4294967296 is outside it.
INSTANTIATE_TEST_SUITE_P(
    W, CIDWidths,
    ::testing::Values(
        WidthsCase{
            "ListThenRange",
            "[1 [500 600] 10 12 250]",
            1.0,
            3,
            {{1, 500}, {2, 600}, {10, 250}, {11, 250}, {12, 250}, {0, {}}, {3, {}}, {13, {}}}},
        WidthsCase{"FirstEntryWins", "[5 5 100 5 5 200]", 1.0, 2, {{5, 100}}},
        WidthsCase{"ListOverlapFirstWins", "[1 [10 20 30] 2 2 99]", 1.0, 4, {{2, 20}, {3, 30}}},
        WidthsCase{"WrongKindStops", "[3 /A 4]", 1.0, 0, {{3, {}}, {4, {}}}},
        WidthsCase{
            "EntriesBeforeWrongKindStay", "[1 1 300 (x) 5 5 200]", 1.0, 1, {{1, 300}, {5, {}}}},
        WidthsCase{
            "NonNumberInListSkipped", "[1 [500 /X 700]]", 1.0, 2, {{1, 500}, {2, {}}, {3, 700}}},
        WidthsCase{"MissingWidthStops", "[1 2]", 1.0, 0, {{1, {}}}},
        WidthsCase{"NegativeFirstStops", "[-1 2 500 7 7 7]", 1.0, 0, {{1, {}}, {7, {}}}},
        WidthsCase{"LastBelowFirstAddsNothing", "[10 5 500 20 20 1]", 1.0, 1, {{7, {}}, {20, 1}}},
        WidthsCase{"FourBillionCIDs",
                   "[0 4294967295 500 7 7 1]",
                   1.0,
                   2,
                   {{0, 500}, {7, 500}, {65535, 500}, {4294967295LL, 500}, {4294967296LL, {}}}},
        WidthsCase{
            "ScaledHalvesToEven", "[1 1 301 2 2 303 3 [5]]", 0.5, 3, {{1, 150}, {2, 152}, {3, 2}}}),
    [](const ::testing::TestParamInfo<WidthsCase>& info) { return std::string(info.param.name); });

// Array items that are references go through the resolver. "[4 9 0 R]" becomes the list [700 800]
// starting at CID 4, so CID 5 gets 800.
TEST(CIDWidthsResolve, ItemsThroughReferences) {
  TPDFStructure store;
  TPDFObject* target = store.Decode("[700 800]");
  TPDFObject* w = store.Decode("[4 9 0 R]");
  ASSERT_TRUE(w->IsArray());
  // Ignores the object and generation numbers and returns the same array for any reference.
  TPDFLookupResolver resolve([&](std::int32_t, std::int32_t) { return target; });
  auto widths = BuildCIDWidths(w->AsArrayObj(), 1000, 1.0, &resolve);
  std::int32_t got = 0;
  ASSERT_TRUE(widths->Find(5, got));
  EXPECT_EQ(got, 800);
}

// ---------------------------------------------------------------------------
TEST(CIDFontReading, DW2) {
  // Among these dictionaries, only the two-number array changes the outputs. A missing key, an
  // array of the wrong length, a non-number element or a plain number leaves both values as they
  // were on entry.
  struct Case {
    const char* dict;
    std::int32_t v, w1;
  } cases[] = {
      {"<< /DW2 [900 -1200] >>", 900, -1200}, {"<< >>", 880, -1000},
      {"<< /DW2 [900] >>", 880, -1000},       {"<< /DW2 [1 2 3] >>", 880, -1000},
      {"<< /DW2 [1 /a] >>", 880, -1000},      {"<< /DW2 900 >>", 880, -1000},
  };
  for (const auto& c : cases) {
    TPDFStructure store;
    TPDFObject* d = store.Decode(c.dict);
    ASSERT_TRUE(d->IsDictionary());
    // Start values that the valid row does not use, so an untouched output can be told apart from
    // a written one.
    std::int32_t v = 880, w1 = -1000;
    ReadDW2(d->AsDictionaryObj(), v, w1);
    EXPECT_EQ(v, c.v) << c.dict;
    EXPECT_EQ(w1, c.w1) << c.dict;
  }
}

// The result joins Registry, Ordering and Supplement with dashes. A key that is missing, or that
// holds a name instead of a string, gives an empty part. An object that is no dictionary gives an
// empty string.
TEST(CIDFontReading, CIDSystemInfo) {
  struct Case {
    const char* obj;
    const char* expected;
  } cases[] = {
      {"<< /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >>", "Adobe-Japan1-6"},
      {"<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>", "Adobe-Identity-0"},
      {"<< /Registry (Adobe) /Supplement 2 >>", "Adobe--2"},
      {"<< /Registry (Adobe) /Ordering /Japan1 >>", "Adobe--"},
      {"<< >>", "--"},
      {"[ (Adobe) ]", ""},
      {"null", ""},
  };
  for (const auto& c : cases) {
    TPDFStructure store;
    EXPECT_EQ(ReadCIDSystemInfo(store.Decode(c.obj)), c.expected) << c.obj;
  }
  // A null object is accepted and reads as no system info.
  EXPECT_EQ(ReadCIDSystemInfo(nullptr), "");
}

TEST(CIDFontReading, CIDToGIDMap) {
  // Bytes are read in big-endian pairs: 00 05 gives GID 5 for CID 0, and 01 02 gives 0x0102 for
  // CID 1. CID 2 is past the end and reads 0.
  auto odd = ReadCIDToGIDMap(std::string("\x00\x05\x01\x02\x07", 5));
  ASSERT_EQ(odd->Count(), 2);  // the odd last byte is dropped
  EXPECT_EQ(odd->ValueOf(0), 5);
  EXPECT_EQ(odd->ValueOf(1), 0x0102);
  EXPECT_EQ(odd->ValueOf(2), 0);
  EXPECT_EQ(ReadCIDToGIDMap("")->Count(), 0);
  // More pairs than 16-bit CIDs: only one per CID is read.
  std::string big(300000, '\x01');
  // 300000 bytes make 150000 pairs, but the count stops at 65536. Each pair 01 01 reads as 0x0101.
  auto capped = ReadCIDToGIDMap(big);
  EXPECT_EQ(capped->Count(), 65536);
  EXPECT_EQ(capped->ValueOf(65535), 0x0101);
}

// Pairs are added out of key order and must come back sorted, so Key(0) is 3. When a key repeats,
// the pair added first is kept, and a key that was never added reads 0.
TEST(WordPairList, SortsOutOfOrderPairs) {
  TKPLWordPairList list;
  list.Add(9, 90);
  list.Add(3, 30);
  list.Add(3, 31);
  EXPECT_EQ(list.ValueOf(3), 30);  // first pair of a key
  EXPECT_EQ(list.ValueOf(9), 90);
  EXPECT_EQ(list.ValueOf(4), 0);
  EXPECT_EQ(list.Key(0), 3);
}

// ---------------------------------------------------------------------------
struct CodePageCase {
  const char* cmap;
  const char* csi;
  // A code page of 0 means none was chosen. The Table check below then expects a null table.
  std::int32_t codePage, charset;
  // Whether the registry resolved the CMap name, seen as CMapId >= 0.
  bool predefined;
};

class ChooseCodePageTest : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(ChooseCodePageTest, Rules) {
  const CodePageCase& c = GetParam();
  // A fresh registry for each row, so no row reuses CMaps loaded by another.
  TKPLCMapRegistry registry;
  TKPLCodePageChoice choice = ChooseCodePage(registry, c.cmap, c.csi);
  EXPECT_EQ(choice.CodePage, c.codePage);
  EXPECT_EQ(choice.Charset, c.charset);
  // Compares pointers: the choice must hold the same shared table that GetCodePageMap hands out,
  // not a copy.
  EXPECT_EQ(choice.Table, c.codePage ? GetCodePageMap(c.codePage) : nullptr);
  EXPECT_EQ(choice.CMapId >= 0, c.predefined);
}

// Identity CMaps take the code page from the collection in the system info, and with the Identity
// collection they get none. A named CMap decides by its own name even when the system info
// disagrees (UniGB-UCS2-H with a Japan1 collection gives 936). An unknown or empty name gives no
// code page, whatever the system info says.
INSTANTIATE_TEST_SUITE_P(
    Rules, ChooseCodePageTest,
    ::testing::Values(CodePageCase{"Identity-H", "Adobe-Korea1-2", 949, 129, true},
                      CodePageCase{"Identity-V", "Adobe-Japan1-4", 932, 128, true},
                      CodePageCase{"Identity-H", "Adobe-GB1-5", 936, 134, true},
                      CodePageCase{"Identity-H", "Adobe-CNS1-0", 950, 136, true},
                      CodePageCase{"Identity-H", "Adobe-Identity-0", 0, 0, true},
                      CodePageCase{"H", "", 932, 128, true},
                      CodePageCase{"Hankaku", "", 932, 128, true},
                      CodePageCase{"UniJIS-UCS2-H", "", 932, 128, true},
                      CodePageCase{"90ms-RKSJ-V", "", 932, 128, true},
                      CodePageCase{"UniGB-UCS2-H", "Adobe-Japan1-1", 936, 134, true},
                      CodePageCase{"GBK-EUC-H", "", 936, 134, true},
                      CodePageCase{"KSC-EUC-H", "", 949, 129, true},
                      CodePageCase{"UniKS-UTF16-H", "", 949, 129, true},
                      CodePageCase{"B5pc-H", "", 950, 136, true},
                      CodePageCase{"UniCNS-UCS2-H", "", 950, 136, true},
                      CodePageCase{"Foo-H", "Adobe-Japan1-4", 0, 0, false},
                      CodePageCase{"", "Adobe-Japan1-4", 0, 0, false},
                      CodePageCase{"*H*", "", 0, 0, false}));

// ---------------------------------------------------------------------------
TEST(StandardGlyphOrder, Rows) {
  // Pairs of CID and expected Unicode value. -1 marks CIDs that have no entry: negative, 0, gaps
  // such as 99 and 229, and everything from 353 on.
  const std::pair<std::int32_t, std::int32_t> rows[] = {
      {-1, -1},     {0, -1},    {1, 0x20},     {8, 0x2019}, {36, 0x43},    {65, 0x2018},
      {95, 0x7E},   {96, 0xA1}, {99, -1},      {104, 0x27}, {137, 0x2014}, {200, 0xE1},
      {228, 0x17E}, {229, -1},  {253, 0x20AC}, {330, 0xAD}, {353, -1},     {354, -1},
  };
  for (const auto& [cid, expected] : rows) EXPECT_EQ(StandardGlyphOrderEntry(cid), expected) << cid;
}

TEST(StandardGlyphOrder, FontNames) {
  const struct {
    const char* in;
    bool type2;
    const char* out;
  } cases[] = {
      {"CourierStd", false, "Courier"},
      {"CourierStd-Bold", false, "Courier,Bold"},
      {"CourierStd-BoldOblique", true, "Courier,BoldItalic"},
      {"CourierStd-Oblique", false, "Courier,Italic;"},
      {"ABCDEF+DFKaiShu-SB-Estd-BF", true, "DFKai-SB"},
      {"DFKaiShu-SB-Estd-BF", true, "DFKai-SB"},
      {"DFKaiShu-SB-Estd-BF", false, "DFKaiShu-SB-Estd-BF"},
      {"ABCDEF+CourierStd", false, "ABCDEF+CourierStd"},
  };
  // A subset prefix before '+' is stripped only in the rows whose second field is true. With the
  // flag false, both a prefixed name and the long KaiShu name come back unchanged, while the Std
  // names are rewritten either way.
  for (const auto& c : cases) EXPECT_EQ(StandardGlyphOrderFontName(c.in, c.type2), c.out) << c.in;
}

// ---------------------------------------------------------------------------
TEST(BuiltinWidths, HeiseiKakuGoW5) {
  // The argument becomes the default width for CIDs that have no entry.
  auto widths = BuildHeiseiKakuGoW5Widths(1000);
  EXPECT_EQ(widths->DefaultWidth(), 1000);
  const std::pair<std::int64_t, std::int32_t> rows[] = {
      {32, 278},     {0x22, 355},   {0x25, 889},   {0x2002, 500}, {0x2013, 556},
      {0x2044, 167}, {0xFB01, 500}, {0xFB02, 500}, {0xFF61, 500}, {0xFF9F, 500},
  };
  for (const auto& [cid, w] : rows) {
    std::int32_t got = 0;
    ASSERT_TRUE(widths->Find(cid, got)) << cid;
    EXPECT_EQ(got, w) << cid;
  }
  std::int32_t unused = 0;
  // A CID with no entry reports not found, so the caller falls back to the default width.
  EXPECT_FALSE(widths->Find(0x4E00, unused));
  std::map<std::int64_t, int> perRecord;
  for (const auto& e : widths->Entries()) {
    // Dividing First by 256 gives the record's high byte, so this counts the entries each record
    // contributed.
    ++perRecord[e.First / 256];
    // The entries of record 03 use only these two widths.
    if (e.First / 256 == 3) {
      EXPECT_TRUE(e.Width == 333 || e.Width == 556) << e.First;
    }
  }
  // Records in the order 00, 20, 03, 01, FB, FF.
  const std::map<std::int64_t, int> expected = {{0x00, 181}, {0x20, 11}, {0x03, 15},
                                                {0x01, 10},  {0xFB, 2},  {0xFF, 64}};
  EXPECT_EQ(perRecord, expected);
  // Entries keep the order of the records rather than being sorted by CID: record 00 comes first
  // and starts at 0x20, and record FF comes last and ends the list at 0xFFE8.
  EXPECT_EQ(widths->Entries().front().First, 0x20);
  EXPECT_EQ(widths->Entries().back().First, 0xFFE8);
}

TEST(BuiltinWidths, PackedTableRecords) {
  // Each record is 513 bytes: one high byte, then 256 big-endian two-byte widths. The trailing 100
  // bytes do not make a whole record.
  std::string packed(513 * 2 + 100, '\0');  // two records and a partial one
  packed[0] = '\x01';
  packed[1 + 2 * 5] = '\x01';  // CID 0x0105 -> 0x0102
  packed[2 + 2 * 5] = '\x02';
  packed[513] = '\x02';
  packed[513 + 2 + 2 * 255] = '\x07';  // CID 0x02FF -> 7
  auto widths = BuildPackedCIDWidths(packed, 900);
  // Only the two non-zero slots become entries, although the two records hold 512 slots.
  EXPECT_EQ(widths->EntryCount(), 2);
  EXPECT_EQ(widths->DefaultWidth(), 900);
  std::int32_t w = 0;
  ASSERT_TRUE(widths->Find(0x0105, w));
  EXPECT_EQ(w, 0x0102);
  ASSERT_TRUE(widths->Find(0x02FF, w));
  EXPECT_EQ(w, 7);
  // Empty input gives an empty table that still carries its default width.
  EXPECT_EQ(BuildPackedCIDWidths("", 5)->EntryCount(), 0);
}

// ---------------------------------------------------------------------------
struct TableRow {
  std::int32_t codePage, cid;
  std::uint16_t value;
};

TEST(CollectionTables, CountsAndTellingRows) {
  // Expected number of CIDs in each collection table. ValueOf at CID == count is the first CID
  // outside a table, and it is checked below to read 0.
  const std::pair<std::int32_t, std::int32_t> counts[] = {
      {932, 23058}, {936, 65534}, {949, 18352}, {950, 19088}};
  for (const auto& [cp, n] : counts) {
    const TKPLWordPairList* t = GetCodePageMap(cp);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Count(), n) << cp;
    EXPECT_EQ(t->ValueOf(0), 0xFFFD) << cp;
    // CIDs 1 to 95 map in order from U+0020, so CID 34 gives 0x20 + 33 = 0x41. The 932 table
    // differs only at CIDs 61, 93 and 95.
    for (std::int32_t cid = 1; cid <= 95; ++cid) {
      std::uint16_t expected = static_cast<std::uint16_t>(0x20 + cid - 1);
      if (cp == 932 && cid == 61) expected = 0x00A5;
      if (cp == 932 && cid == 93) expected = 0x00A6;
      if (cp == 932 && cid == 95) expected = 0x0303;
      EXPECT_EQ(t->ValueOf(static_cast<std::uint16_t>(cid)), expected) << cp << " CID " << cid;
    }
  }
  // Rows that the tables must reproduce. The 936 rows at 30284 and 65533 are inside that table but
  // read 0.
  const TableRow rows[] = {
      {932, 231, 0x0020},
      {932, 633, 0x3000},
      {932, 842, 0x3041},
      {932, 1125, 0x4E9C},
      {949, 101, 0x3000},
      {949, 1086, 0xAC00},
      {950, 99, 0x3000},
      {950, 595, 0x4E00},
      {936, 96, 0x3000},
      {936, 4000, 0x59D3},
      {936, 30284, 0},
      {936, 65533, 0},
      // Outside the tables.
      {932, 23058, 0},
      {950, 19088, 0},
  };
  for (const auto& r : rows)
    EXPECT_EQ(GetCodePageMap(r.codePage)->ValueOf(static_cast<std::uint16_t>(r.cid)), r.value)
        << r.codePage << " CID " << r.cid;
  // Loaded once and shared; other values share the 932 table.
  EXPECT_EQ(GetCodePageMap(932), GetCodePageMap(932));
  // A code page with no table of its own gets the 932 table pointer.
  EXPECT_EQ(GetCodePageMap(1252), GetCodePageMap(932));
  // Freed between two documents, then loaded again the same.
  ReleaseCodePageMaps();
  for (const auto& r : rows)
    EXPECT_EQ(GetCodePageMap(r.codePage)->ValueOf(static_cast<std::uint16_t>(r.cid)), r.value)
        << r.codePage << " CID " << r.cid << " after a release";
  // After reloading, the table is also complete again, not only correct at the rows checked above.
  EXPECT_EQ(GetCodePageMap(936)->Count(), 65534);
}

// Matching is case-sensitive and needs all three dash-separated parts. The supplement may be
// empty, but a missing third part ("Adobe-Japan1") or an unknown registry or ordering gives 0.
TEST(CollectionTables, CodePageOfACIDSystemInfo) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"Adobe-Japan1-6", 932}, {"Adobe-Japan1-", 932},
      {"Adobe-GB1-5", 936},    {"Adobe-Korea1-2", 949},
      {"Adobe-CNS1-0", 950},   {"Adobe-Identity-0", 0},
      {"Adobe-Japan2-0", 0},   {"Foo-Japan1-0", 0},
      {"adobe-japan1-4", 0},   {"", 0},
      {"Adobe-Japan1", 0},     {"--", 0}};
  for (const auto& [info, codePage] : cases) EXPECT_EQ(CollectionCodePage(info), codePage) << info;
}

}  // namespace
