// Page text through the facade: small generated PDFs, the exact output of
// the record form (option 3) and the laid-out lines (option 7).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "CorvidPDFLibrary1211.h"
#include "engine/GlyphControlsPdf.h"
#include "reading/PdfTemplate.h"

namespace {

// One page of 612 x 792 with the font F1 (every code 500 units wide) and
// the given content; Extra is appended to the page dictionary and ExtraObjs
// after the fixed objects (numbered from 7).
std::string OnePage(const std::string& content, const std::string& extra = "",
                    const std::string& extraObjs = "") {
  // Extra objects are numbered 7, 8, ... and each marks its offset as oN.
  int objects = 7;
  while (extraObjs.find("{{@o" + std::to_string(objects) + "}}") != std::string::npos) ++objects;
  // One xref entry per object 1 to objects - 1 after the free entry 0; the loop above raised
  // objects past each extra marker found, so FormAndWidget's o7 to o9 make objects 10, "0 10" and
  // nine entries, while no extras give seven.
  std::string xref = "{{@xref}}xref\n0 " + std::to_string(objects) + "\n0000000000 65535 f \n";
  for (int k = 1; k < objects; ++k) xref += "{{off10:o" + std::to_string(k) + "}} 00000 n \n";
  std::string widths;
  // Code 32, the space, is 250 units wide and codes 33 to 126 are 500, one width for each code
  // from FirstChar 32 to LastChar 126.
  for (int k = 32; k <= 126; ++k) widths += k == 32 ? "250 " : "500 ";
  // Offsets and lengths are left as {{...}} markers for TPdfTemplate::Build to fill in, so no
  // number is counted by hand.
  std::string t =
      "%PDF-1.4\n"
      "{{@o1}}1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "{{@o2}}2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "{{@o3}}3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm1 7 0 R >> >> " +
      extra +
      " >> endobj\n"
      "{{@o4}}4 0 obj << /Length {{off:e4-s4}} >> stream\n{{@s4}}" +
      content +
      "{{@e4}}\nendstream endobj\n"
      "{{@o5}}5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /TestSans /FirstChar 32 "
      "/LastChar 126 /Widths [" +
      widths +
      "] /FontDescriptor 6 0 R >> endobj\n"
      "{{@o6}}6 0 obj << /Type /FontDescriptor /FontName /TestSans /Flags 32 /Ascent 800 "
      "/Descent -200 /FontBBox [0 -200 1000 800] >> endobj\n" +
      extraObjs + xref + "trailer << /Size " + std::to_string(objects) +
      " /Root 1 0 R >>\nstartxref\n{{off:xref}}\n%%EOF\n";
  return pdftest::TPdfTemplate(t).Build();
}

// Keeps ASCII units and makes every other UTF-16 unit '?', so expectations stay plain strings; a
// surrogate pair gives two '?'.
std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// A fresh engine per call; origin defaults to 1 here, not the document default 0, and load, page
// selection and combining must each return 1.
std::string ExtractText(const std::string& pdf, int option, int origin = 1) {
  TKestrelPDF engine;
  std::istringstream in(pdf);
  EXPECT_EQ(engine.LoadFromStream(in, u""), 1);
  engine.SetOrigin(origin);
  EXPECT_EQ(engine.SelectPage(1), 1);
  EXPECT_EQ(engine.CombineContentStreams(), 1);
  return Narrow(engine.GetPageText(option));
}

// Records and lines hold the exact expected outputs; empty strings mean the form has no text at
// all.
struct PageCase {
  const char* name;
  std::string content;
  std::string extra;
  std::string extraObjs;
  std::string records;  // option 3
  std::string lines;    // option 7
};

class PageText : public ::testing::TestWithParam<PageCase> {};

// Both forms come from the same PDF, each through its own engine.
TEST_P(PageText, RecordsAndLines) {
  const PageCase& c = GetParam();
  const std::string pdf = OnePage(c.content, c.extra, c.extraObjs);
  EXPECT_EQ(ExtractText(pdf, 3), c.records);
  EXPECT_EQ(ExtractText(pdf, 7), c.lines);
}

const std::string kEightBlankLines = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Pages, PageText,
    ::testing::Values(
        PageCase{
            "TwoLines", "BT /F1 10 Tf 72 700 Td (Hello World) Tj 0 -20 Td (Second line) Tj ET", "",
            "",
            "\"TestSans\",#000000,10,72,94,124.5,94,124.5,84,72,84,\"Hello World\"\r\n"
            "\"TestSans\",#000000,10,72,114,124.5,114,124.5,104,72,104,\"Second line\"\r\n",
            kEightBlankLines + "               Hello World\r\n\r\n               Second line\r\n"},
        PageCase{"KernedRunsMergeIntoOneBlock",
                 "BT /F1 10 Tf 72 700 Td [(Hel) 20 (lo) -300 (World)] TJ ET", "", "",
                 "\"TestSans\",#000000,10,72,94,124.8,94,124.8,84,72,84,\"Hello World\"\r\n",
                 kEightBlankLines + "               Hello World\r\n"},
        PageCase{"CommentAndColour",
                 "BT /F1 10 Tf 72 700 Td % 1 0 0 rg (Comment) Tj\n0 0 1 rg (Blue) Tj ET", "", "",
                 "\"TestSans\",#0000FF,10,72,94,92,94,92,84,72,84,\"Blue\"\r\n",
                 kEightBlankLines + "               Blue\r\n"},
        PageCase{
            "FormAndWidget", "q 1 0 0 1 72 700 cm /Fm1 Do Q", "/Annots [8 0 R]",
            "{{@o7}}7 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 200 20] /Length "
            "{{off:e7-s7}} >> stream\n{{@s7}}BT /F1 10 Tf (Form) Tj ET{{@e7}}\nendstream endobj\n"
            "{{@o8}}8 0 obj << /Type /Annot /Subtype /Widget /FT /Tx /Rect [72 600 172 620] "
            "/AP << /N 9 0 R >> >> endobj\n"
            "{{@o9}}9 0 obj << /BBox [0 0 100 20] /Resources << /Font << /F1 5 0 R >> >> "
            "/Length {{off:e9-s9}} >> stream\n{{@s9}}BT /F1 10 Tf 2 5 Td (Field) Tj "
            "ET{{@e9}}\nendstream endobj\n",
            "\"TestSans\",#000000,10,72,94,92,94,92,84,72,84,\"Form\"\r\n"
            "\"TestSans\",#000000,10,74,189,99,189,99,179,74,179,\"Field\"\r\n",
            kEightBlankLines + "               Form\r\n" + kEightBlankLines +
                "\r\n\r\n                Field\r\n"},
        PageCase{"NoText", "0 0 m 100 100 l S", "", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// test-toc.pdf (an Adobe-Japan1 font under Identity-H without ToUnicode)
// and fntnormal.pdf (Hangul named uniB098 in /Differences, under a ToUnicode
// CMap that maps nothing): the page text holds the characters, not the CIDs
// or the codes.
TEST(PageTextFonts, CollectionCIDsAndUnicodeGlyphNames) {
  // A code space with no mappings, so the F3 text cannot come from this map.
  const std::string toUnicode =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\nendcmap end end\n";
  // Through form Fm1: F2 shows the two-byte CIDs 034A and 0465 under Identity-H, F3 shows codes 33
  // and 34, named uniB098 and uniB0B4 by /Differences.
  const std::string pdf = OnePage(
      "q /Fm1 Do Q", "",
      "{{@o7}}7 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font "
      "<< /F2 8 0 R /F3 10 0 R >> >> /Length {{off:e7-s7}} >> stream\n{{@s7}}"
      "BT /F2 12 Tf 72 700 Td <034A0465> Tj ET BT /F3 12 Tf 72 650 Td (!\") Tj ET"
      "{{@e7}}\nendstream endobj\n"
      "{{@o8}}8 0 obj << /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-H "
      "/Encoding /Identity-H /DescendantFonts [9 0 R] >> endobj\n"
      "{{@o9}}9 0 obj << /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> "
      "/FontDescriptor << /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /Ascent 880 "
      "/Descent -120 /FontBBox [0 -120 1000 880] >> >> endobj\n"
      "{{@o10}}10 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Hangul /FirstChar 33 "
      "/LastChar 34 /Widths [900 900] /Encoding << /Differences [33 /uniB098 /uniB0B4] >> "
      "/ToUnicode 11 0 R /FontDescriptor 6 0 R >> endobj\n"
      "{{@o11}}11 0 obj << /Length {{off:e11-s11}} >> stream\n{{@s11}}" +
          toUnicode + "{{@e11}}\nendstream endobj\n");
  TKestrelPDF engine;
  std::istringstream in(pdf);
  ASSERT_EQ(engine.LoadFromStream(in, u""), 1);
  ASSERT_EQ(engine.SelectPage(1), 1);
  ASSERT_EQ(engine.CombineContentStreams(), 1);
  const std::u16string text = engine.GetPageText(7);
  EXPECT_NE(text.find(u"\u3041\u4E9C"), std::u16string::npos);
  EXPECT_NE(text.find(u"\uB098\uB0B4"), std::u16string::npos);
  // The raw CID must not come through as a character of its own.
  EXPECT_EQ(text.find(u'\u034A'), std::u16string::npos);
}

// Control characters and lone surrogates decoded from glyphs are written as
// blanks and U+FFFD, one unit for one unit, in records and lines alike.
TEST(PageTextFonts, ControlCharactersAndLoneSurrogatesAreMended) {
  TKestrelPDF engine;
  std::istringstream in(glyph_controls::Pdf());
  ASSERT_EQ(engine.LoadFromStream(in, u""), 1);
  ASSERT_EQ(engine.SelectPage(1), 1);
  ASSERT_EQ(engine.CombineContentStreams(), 1);
  const std::u16string& written = glyph_controls::Written();
  // The records, laid-out lines and option 8 forms must mend alike.
  for (int option : {3, 7, 8}) {
    SCOPED_TRACE(option);
    const std::u16string text = engine.GetPageText(option);
    // The mended units appear in order, one for each decoded unit.
    EXPECT_NE(text.find(written), std::u16string::npos);
    // Nothing but the line ends is a control character.
    for (std::size_t i = 0; i < text.size(); ++i) {
      // A CR directly followed by LF is a line end and skipped as a pair; any other unit below
      // 0x20 or in 0x80 to 0x9F fails.
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
        ++i;
        continue;
      }
      EXPECT_FALSE(text[i] < 0x20 || (text[i] >= 0x80 && text[i] <= 0x9F)) << i;
    }
  }
}

}  // namespace
