// Words as they are written: right-to-left text in reading order, the
// Symbol and ZapfDingbats fonts' own letters, ToUnicode maps whose later
// entries win and whose bad entries are skipped, letter-spaced words kept
// whole. Each fixture is one small page; the record form (option 3, with
// each block's corners), the word records (option 4) and the laid-out lines
// (option 7) are checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "CorvidPDFLibrary1211.h"
#include "CorvidPDFLibraryDiagnostics.h"

namespace {

// A PDF of the given object bodies (object n is Bodies[n - 1]): catalog 1,
// pages 2, page 3 (300 x 200, fonts F1 = object 5, F2 = object 6), content 4.
std::string BuildPDF(const std::string& Content, const std::string& Font1,
                     const std::string& Font2 =
                         "<< /Type /Font /Subtype /Type1 /BaseFont "
                         "/Helvetica /Encoding /WinAnsiEncoding >>",
                     const std::vector<std::string>& More = {}) {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
      "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
      Font1,
      Font2};
  bodies.insert(bodies.end(), More.begin(), More.end());
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  return pdf + "trailer\n<< /Size " + std::to_string(bodies.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

std::string Stream(const std::string& Data) {
  return "<< /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream";
}

// A ToUnicode CMap of the given sections, with a one-byte code space.
std::string ToUnicode(const std::string& Sections, const std::string& AfterEnd = "") {
  return Stream(
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n" +
      Sections + "\nendcmap\n" + AfterEnd +
      "CMapName currentdict /CMap defineresource pop\nend\nend");
}

// Font 5 as Helvetica with ToUnicode object 7 (every code 500 units wide).
std::string FontWithToUnicode() {
  std::string widths;
  for (int k = 32; k <= 126; ++k) widths += "500 ";
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 "
         "/Widths [" +
         widths + "] /ToUnicode 7 0 R >>";
}

struct TPageText {
  std::u16string Records, Words, Lines;
};

TPageText Extract(const std::string& Pdf) {
  TKestrelPDF engine;
  std::istringstream in(Pdf);
  EXPECT_EQ(engine.LoadFromStream(in, u""), 1);
  EXPECT_EQ(engine.SelectPage(1), 1);
  EXPECT_EQ(engine.CombineContentStreams(), 1);
  TPageText t;
  t.Records = engine.GetPageText(3);
  t.Words = engine.GetPageText(4);
  t.Lines = engine.GetPageText(7);
  return t;
}

// The text fields of the records ("...","text"), one per record.
std::vector<std::u16string> Fields(const std::u16string& Records) {
  std::vector<std::u16string> out;
  std::size_t at = 0;
  while (at < Records.size()) {
    std::size_t end = Records.find(u"\r\n", at);
    if (end == std::u16string::npos) end = Records.size();
    const std::u16string line = Records.substr(at, end - at);
    const std::size_t q = line.find(u",\"");
    if (q != std::u16string::npos && line.size() >= q + 3)
      out.push_back(line.substr(q + 2, line.size() - q - 3));
    at = end + 2;
  }
  return out;
}

// The non-blank lines of the lines form, each trimmed at its start.
std::vector<std::u16string> Lines(const std::u16string& Text) {
  std::vector<std::u16string> out;
  std::size_t at = 0;
  while (at < Text.size()) {
    std::size_t end = Text.find(u"\r\n", at);
    if (end == std::u16string::npos) end = Text.size();
    std::u16string line = Text.substr(at, end - at);
    const std::size_t first = line.find_first_not_of(u' ');
    if (first != std::u16string::npos) out.push_back(line.substr(first));
    at = end + 2;
  }
  return out;
}

using V = std::vector<std::u16string>;

// ---------------------------------------------------------------------------
// Right-to-left text. Codes A..E stand for the Hebrew letters of "שלום עולם"
// (A shin, B lamed, C vav, D final mem, E ayin); F..I for the Arabic letters
// of "سلام" (F sin, G lam, H alef, I meem) and K for a fatha.
const std::string kHebrewMap = ToUnicode(
    "12 beginbfchar\n<41> <05E9>\n<42> <05DC>\n<43> <05D5>\n<44> <05DD>\n<45> <05E2>\n"
    "<46> <0633>\n<47> <0644>\n<48> <0627>\n<49> <0645>\n<4B> <064E>\n"
    "<28> <0028>\n<29> <0029>\nendbfchar\n"
    "1 beginbfrange\n<20> <27> <0020>\nendbfrange\n"
    "1 beginbfrange\n<30> <39> <0030>\nendbfrange\n"
    "1 beginbfrange\n<61> <7A> <0061>\nendbfrange\n");

struct RtlCase {
  const char* name;
  std::string content;
  V records, words, lines;
};

class RightToLeft : public ::testing::TestWithParam<RtlCase> {};

TEST_P(RightToLeft, ReadingOrderInEveryForm) {
  const RtlCase& c = GetParam();
  const TPageText t =
      Extract(BuildPDF(c.content, FontWithToUnicode(),
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", {kHebrewMap}));
  EXPECT_EQ(Fields(t.Records), c.records);
  EXPECT_EQ(Fields(t.Words), c.words);
  EXPECT_EQ(Lines(t.Lines), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, RightToLeft,
    ::testing::Values(
        // Drawn as seen: the string holds the letters from left to right.
        RtlCase{"HebrewDrawnAsSeen",
                "BT /F1 10 Tf 50 100 Td (DBCE DCBA) Tj ET",
                {u"שלום עולם"},
                {u"עולם", u"שלום"},
                {u"שלום עולם"}},
        // Drawn as read: each letter placed left of the one before, the
        // words a word gap apart; one block, as drawn as seen.
        RtlCase{"HebrewDrawnAsRead",
                "BT /F1 10 Tf 200 100 Td [(A) 1000 (B) 1000 (C) 1000 (D) 1500 (E) 1000 (C) 1000 "
                "(B) 1000 (D)] TJ ET",
                {u"שלום עולם"},
                {u"שלום", u"עולם"},
                {u"שלום עולם"}},
        // Words further apart than a word gap: a block each.
        RtlCase{"HebrewWordsDrawnAsReadApart",
                "BT /F1 10 Tf 200 100 Td [(A) 1000 (B) 1000 (C) 1000 (D) 2500 (E) 1000 (C) 1000 "
                "(B) 1000 (D)] TJ ET",
                {u"שלום", u"עולם"},
                {u"שלום", u"עולם"},
                // The grid keeps the gap.
                {u"שלום   עולם"}},
        // Arabic as a shaping engine draws it, as seen: the fatha before
        // its sin, on the same spot.
        RtlCase{"ArabicWithMarkDrawnAsSeen",
                "BT /F1 10 Tf 50 100 Td [(IHGK) 500 (F)] TJ ET",
                {u"سَلام"},
                {u"سَلام"},
                {u"سَلام"}},
        // The same drawn as read: the fatha over its sin, then each letter
        // left of the one before.
        RtlCase{"ArabicWithMarkDrawnAsRead",
                "BT /F1 10 Tf 200 100 Td [(F) 400 (K) 1100 (G) 1000 (H) 1000 (I)] TJ ET",
                {u"سَلام"},
                {u"سَلام"},
                {u"سَلام"}},
        // A right-to-left line drawn as read, with a Latin word and a
        // number drawn left to right where they are read: three blocks,
        // the line read from the right.
        RtlCase{"RightToLeftLineDrawnAsRead",
                "BT /F1 10 Tf 200 100 Td [(A) 1000 (B) 1000 (C) 1000 (D) 2500 (abc) 2500 (12)] TJ "
                "ET",
                {u"שלום", u"abc", u"12"},
                {u"שלום", u"abc", u"12"},
                {u"שלום  abc 12"}},
        // A left-to-right line with a Hebrew word and a number in it.
        RtlCase{"MixedLine",
                "BT /F1 10 Tf 20 100 Td (see DCBA ok 2024) Tj ET",
                {u"see שלום ok 2024"},
                {u"see", u"שלום", u"ok", u"2024"},
                {u"see שלום ok 2024"}},
        // A right-to-left line: its words are read from the right, the
        // Latin word and the number inside it keep their own order, and the
        // brackets are mirrored. Word records keep the order they were seen
        // in, each word read as written.
        RtlCase{"RightToLeftLineWithLatinAndBrackets",
                "BT /F1 10 Tf 20 100 Td (DBCE \\(12\\) abc DCBA) Tj ET",
                {u"שלום abc (12) עולם"},
                {u"עולם", u"(12)", u"abc", u"שלום"},
                {u"שלום abc (12) עולם"}},
        RtlCase{"LatinOnlyUntouched",
                "BT /F1 10 Tf 20 100 Td (abc 12 \\(x\\)) Tj ET",
                {u"abc 12 (x)"},
                {u"abc", u"12", u"(x)"},
                {u"abc 12 (x)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Arabic presentation forms (as fonts without shaping tables give them):
// "سلام" drawn as seen, final mem first, and drawn as read, the initial sin
// first and rightmost.
TEST(RightToLeftForms, ArabicPresentationForms) {
  const std::string map = ToUnicode(
      "4 beginbfchar\n<61> <FEE1>\n<62> <FE8E>\n<63> <FEFC>\n<64> <FEB3>\nendbfchar\n"
      "1 beginbfchar\n<20> <0020>\nendbfchar\n");
  for (const char* content : {"BT /F1 10 Tf 50 100 Td (acd) Tj ET",
                              "BT /F1 10 Tf 200 100 Td [(d) 1000 (c) 1000 (a)] TJ ET"}) {
    SCOPED_TRACE(content);
    const TPageText t =
        Extract(BuildPDF(content, FontWithToUnicode(),
                         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", {map}));
    const std::u16string read = u"\uFEB3\uFEFC\uFEE1";
    EXPECT_EQ(Fields(t.Records), V{read});
    EXPECT_EQ(Fields(t.Words), V{read});
    EXPECT_EQ(Lines(t.Lines), V{read});
  }
}

// ---------------------------------------------------------------------------
// Symbol and ZapfDingbats without /Encoding show their own letters; dingbat
// glyph names in /Differences have their values; widths stay by code.
TEST(SymbolicFonts, OwnEncodingsAndDingbatNames) {
  const std::string symbol = "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>";
  const std::string dingbats = "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>";
  const std::string content =
      "BT /F1 12 Tf 20 150 Td (abgp\\326) Tj ET\n"
      "BT /F2 12 Tf 20 100 Td (34nH+) Tj ET\n"
      "BT /F1 12 Tf 20 50 Td (D) Tj ET";
  const TPageText t = Extract(BuildPDF(content, symbol, dingbats));
  EXPECT_EQ(Fields(t.Records), (V{u"αβγπ√", u"✓✔■★☞", u"Δ"}));
  EXPECT_EQ(Lines(t.Lines), (V{u"αβγπ√", u"✓✔■★☞", u"Δ"}));

  // /Differences over the built-in encodings: a dingbat name and a Symbol
  // glyph name; an encoding name turns the built-in reading off.
  const std::string differenced =
      "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats /Encoding << /Differences "
      "[65 /a20 /a1] >> >>";
  const std::string named =
      "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats /Encoding /WinAnsiEncoding >>";
  const TPageText d = Extract(BuildPDF(
      "BT /F1 12 Tf 20 150 Td (AB4) Tj ET BT /F2 12 Tf 20 100 Td (ab) Tj ET", differenced, named));
  EXPECT_EQ(Fields(d.Records), (V{u"✔✁✔", u"ab"}));
}

// ---------------------------------------------------------------------------
// ToUnicode: a later mapping of a code wins (T2A: 0x69 Latin i in a range,
// Cyrillic i in a later bfchar); nothing after endcmap is read; a malformed
// entry is skipped with a warning, and the rest of the map, the font and
// the page stay.
struct MapCase {
  const char* name;
  std::string map;
  std::string content;
  V records;
  std::vector<std::string> warnings;
};

class ToUnicodeMaps : public ::testing::TestWithParam<MapCase> {};

TEST_P(ToUnicodeMaps, TextAndWarnings) {
  const MapCase& c = GetParam();
  TPDFDiagnostics trail;
  TPDFDiagnosticsScope scope(&trail);
  const TPageText t = Extract(BuildPDF(c.content, FontWithToUnicode(),
                                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                       "/Encoding /WinAnsiEncoding >>",
                                       {c.map}));
  EXPECT_EQ(Fields(t.Records), c.records);
  EXPECT_EQ(Lines(t.Lines), c.records);
  std::vector<std::string> got;
  for (const TPDFWarning& w : trail.Kept())
    if (w.Text.find("ToUnicode") != std::string::npos) got.push_back(TPDFDiagnostics::Line(w));
  EXPECT_EQ(got, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ToUnicodeMaps,
    ::testing::Values(
        MapCase{"LaterDefinitionWins",
                ToUnicode("1 beginbfrange\n<20> <7E> <0020>\nendbfrange\n"
                          "2 beginbfchar\n<69> <0456>\n<49> <0406>\nendbfchar\n"),
                "BT /F1 10 Tf 20 100 Td (Ii xi) Tj ET",
                {u"Іі xі"},
                {}},
        MapCase{"NothingAfterEndcmap",
                ToUnicode("1 beginbfrange\n<20> <7E> <0020>\nendbfrange\n",
                          "1 beginbfrange\n<61> <62> <201C>\nendbfrange\n"),
                "BT /F1 10 Tf 20 100 Td (ab) Tj ET",
                {u"ab"},
                {}},
        MapCase{"MalformedEntrySkipped",
                ToUnicode("3 beginbfchar\n<41> <0061>\n<42> zz\n<43> <0063>\nendbfchar\n"
                          "1 beginbfrange\n<44> <45> <0064>\nendbfrange\n"),
                "BT /F1 10 Tf 20 100 Td (ACDE) Tj ET BT /F2 10 Tf 20 50 Td (after) Tj ET",
                {u"acde", u"after"},
                {"page 1: font Helvetica (5 0 R): ToUnicode entry 2 malformed, skipped"}},
        MapCase{"MalformedRangeSkipped",
                ToUnicode("2 beginbfrange\n<41> <43> [<0061> /b <0063>]\n<44> q <0064>\n"
                          "endbfrange\n1 beginbfchar\n<45> <0065>\nendbfchar\n"),
                "BT /F1 10 Tf 20 100 Td (ACE) Tj ET",
                {u"ace"},
                {"page 1: font Helvetica (5 0 R): ToUnicode entry 1 malformed, skipped",
                 "page 1: font Helvetica (5 0 R): ToUnicode entry 2 malformed, skipped"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Letter spacing above one unit hands a show's glyphs over one by one; each
// must go on in its own word's block, not join the word before that ends
// near it ("in" came out "n" after "the", with "i" alone).
TEST(LetterSpacing, ShowKeepsItsGlyphsTogether) {
  const struct {
    const char* content;
    V records, lines;
  } cases[] = {
      {"BT /F2 10 Tf 1.2 Tc 20 100 Td (the in fifty) Tj ET",
       {u"the", u"in", u"fifty"},
       {u"the  in  fifty"}},
      // Word spacing and a TJ adjustment inside a word change nothing.
      {"BT /F2 10 Tf 1.3 Tc 2 Tw 20 100 Td [(the i) 20 (n fifty)] TJ ET",
       {u"the", u"in", u"fifty"},
       {u"the  in  fifty"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const TPageText t =
        Extract(BuildPDF(c.content, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"));
    EXPECT_EQ(Fields(t.Records), c.records);
    EXPECT_EQ(Fields(t.Words), c.records);
    EXPECT_EQ(Lines(t.Lines), c.lines);
  }
}

}  // namespace
