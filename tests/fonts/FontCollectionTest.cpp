// The font collection: font dictionaries built in memory (objects looked up
// by number through the store) are analysed into records, and shown strings
// are decoded through them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "CorvidPDFLibraryCommon.h"
#include "CorvidPDFLibraryDiagnostics.h"
#include "fonts/CorvidPDFLibraryFontRasterizer.h"
#include "pages/CorvidPDFLibraryPageTree.h"
#include "reading/CorvidPDFLibraryDocument.h"
#include "reading/CorvidPDFLibraryStructure.h"
#include "reading/PdfTemplate.h"

namespace {

// A ToUnicode CMap around the given sections.
std::string ToUnicodeCMap(const std::string& Body, const std::string& CodeSpace = "<0000> <FFFF>") {
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
         "/CMapName /Test def /CMapType 2 def\n1 begincodespacerange\n" +
         CodeSpace + "\nendcodespacerange\n" + Body +
         "\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

std::string Deflate(const std::string& Data) {
  uLongf size = compressBound(static_cast<uLong>(Data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(Data.data()), static_cast<uLong>(Data.size()), 1);
  out.resize(size);
  return out;
}

// Bytes that are neither a Type 1 program nor sfnt data with a CFF table:
// the analysis takes them for a TrueType program without CFF data.
const std::string kTrueTypeBytes = std::string("\x00\x01\x00\x00\x00\x00", 6) + "glyf";

class FontCollection : public ::testing::Test, public TPDFObjectResolver {
 protected:
  FontCollection() {
    Store.OnIndObjLookup = this;
    // As the page tree sets them for text extraction.
    Fonts.SetInstallFonts(true);
    Fonts.SetUsingTextFunnel(true);
  }

  TPDFObject* IndObjLookup(std::int32_t ObjNum, std::int32_t) override {
    auto it = Objects.find(ObjNum);
    return it == Objects.end() ? nullptr : it->second;
  }
  TPDFObject* Put(std::int32_t ObjNum, std::string_view Text) {
    return Objects[ObjNum] = Store.Decode(Text);
  }
  TPDFStream* PutStream(std::int32_t ObjNum, std::string_view Dict, const std::string& Data) {
    TPDFStream* s = Store.NewStream(Data, false);
    s->SetDict(Store.Decode(Dict)->AsDictionaryObj());
    Objects[ObjNum] = s;
    return s;
  }
  TPDFIndRef* Ref(std::int32_t ObjNum) { return Store.NewIndirectRef(ObjNum, 0); }
  TPDFFontCollectionData* Select(std::int32_t ObjNum) {
    Fonts.GetFontData(Ref(ObjNum));
    return Fonts.FoundFontData();
  }
  std::vector<std::u16string> Texts(std::string_view Shown) {
    std::vector<std::u16string> out;
    for (const TPDFDecodedCode& d : Fonts.DecodeShownText(Shown)) out.push_back(d.Text);
    return out;
  }

  TPDFStructure Store;
  std::map<std::int32_t, TPDFObject*> Objects;
  TPDFFontCollection Fonts;
};

// ---------------------------------------------------------------------------
// Simple fonts: the Unicode text, width and word-space flag of each byte.

struct SimpleCase {
  const char* name;
  const char* font;       // object 1
  std::string toUnicode;  // object 9 (a stream) when not empty
  std::string shown;
  std::vector<std::u16string> texts;
  std::vector<double> widths;  // empty: not checked
};

class SimpleFontDecoding : public FontCollection,
                           public ::testing::WithParamInterface<SimpleCase> {};

TEST_P(SimpleFontDecoding, Codes) {
  const SimpleCase& c = GetParam();
  Put(1, c.font);
  if (!c.toUnicode.empty()) PutStream(9, "<< >>", c.toUnicode);
  TPDFFontCollectionData* f = Select(1);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->IsComposite);
  const std::vector<TPDFDecodedCode> codes = Fonts.DecodeShownText(c.shown);
  ASSERT_EQ(codes.size(), c.shown.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(c.shown[i]);
    EXPECT_EQ(codes[i].Code, byte);
    EXPECT_EQ(codes[i].CharCode, byte);
    EXPECT_EQ(codes[i].Text, c.texts.at(i)) << "code " << int(byte);
    EXPECT_TRUE(codes[i].WidthFound);
    EXPECT_EQ(codes[i].WordSpace, byte == 32) << "code " << int(byte);
    if (!c.widths.empty()) {
      EXPECT_EQ(codes[i].Width, c.widths.at(i)) << "code " << int(byte);
    }
  }
  EXPECT_EQ(Fonts.GetWideMap(300), u"");
}

INSTANTIATE_TEST_SUITE_P(
    Simple, SimpleFontDecoding,
    ::testing::Values(
        SimpleCase{"StandardQuoteAndUnnamedCode",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /Encoding /StandardEncoding >>",
                   "",
                   "\x27\x7F\x41",
                   {u"\u2019", u"\u007F", u"A"},
                   {0, 0, 0}},
        SimpleCase{"DifferencesAfiiName",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /Encoding << /Differences "
                   "[65 /afii10017 /space] >> >>",
                   "",
                   "AB ",
                   {u"\u0410", u" ", u" "},
                   {}},
        SimpleCase{"WidthsOverMissingWidth",
                   "<< /Type /Font /Subtype /TrueType /BaseFont /Foo /Encoding /WinAnsiEncoding "
                   "/FirstChar 32 /LastChar 34 /Widths [250 300 /x] /FontDescriptor << "
                   "/MissingWidth 111 /Flags 32 >> >>",
                   "",
                   " !\"#",
                   {u" ", u"!", u"\"", u"#"},
                   {250, 300, 0, 111}},
        SimpleCase{"StandardFontTableWidths",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                   "",
                   "A ",
                   {u"A", u" "},
                   {667, 278}},
        // Without an encoding name the Symbol font reads its codes through
        // its own encoding: "a" is alpha, 631 units wide as before.
        SimpleCase{"StandardSymbolOwnLetters",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>",
                   "",
                   "a",
                   {u"\u03B1"},
                   {631}},
        SimpleCase{"ToUnicodeLigatureOverGlyphNames",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /ToUnicode 9 0 R >>",
                   ToUnicodeCMap("2 beginbfchar\n<41> <006600660069>\n<42> <0058>\nendbfchar",
                                 "<00> <FF>"),
                   "ABC",
                   {u"ffi", u"X", u"C"},
                   {}},
        // fntnormal.pdf (kotex-utf): Hangul by Unicode glyph names, and a
        // ToUnicode CMap with a code space and no mappings.
        SimpleCase{"UnicodeGlyphNamesUnderAnEmptyToUnicode",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /Encoding << /Differences "
                   "[33 /uniB098 /uniB0B4 /u1D400 /uni0041.sc /bogus] >> /ToUnicode 9 0 R >>",
                   ToUnicodeCMap("", "<00> <FF>"),
                   "!\"#$%",
                   {u"\uB098", u"\uB0B4", u"\U0001D400", u"A", u"%"},
                   {}},
        // A font resource that is not a dictionary: the starting values.
        SimpleCase{"NotADictionary", "42", "", "A ", {u"A", u" "}, {0, 0}}),
    [](const ::testing::TestParamInfo<SimpleCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Record fields.

TEST_F(FontCollection, RecordNamesAndSubsetPrefix) {
  struct Case {
    const char* font;
    const char* fontName;
    bool subsetted;
  };
  const Case cases[] = {
      {"<< /Subtype /TrueType /BaseFont /ABCDEF+Arial /FontDescriptor << >> >>", "ABCDEF+Arial",
       true},
      {"<< /Subtype /TrueType /BaseFont /ABCDEF+ /FontDescriptor << >> >>", "ABCDEF+", false},
      {"<< /Subtype /TrueType /BaseFont /ABCDEFG+X /FontDescriptor << >> >>", "ABCDEFG+X", false},
      {"<< /Subtype /TrueType >>", "Arial", false},
      // Standard fonts without a descriptor report the name of the font that
      // stands in for them.
      {"<< /Subtype /Type1 /BaseFont /Helvetica-Bold >>", "Arial,Bold", false},
      {"<< /Subtype /Type1 /BaseFont /Times-Roman >>", "TimesNewRoman", false},
      {"<< /Subtype /Type1 /BaseFont /Courier-Oblique >>", "CourierNew,Italic", false},
      {"<< /Subtype /Type1 /BaseFont /ZapfDingbats >>", "CRVDingbats", false},
      {"<< /Subtype /Type1 /BaseFont /Symbol >>", "Symbol", false},
      {"<< /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor << >> >>", "Helvetica", false},
  };
  std::int32_t n = 10;
  for (const Case& c : cases) {
    Put(n, c.font);
    TPDFFontCollectionData* f = Select(n);
    ASSERT_NE(f, nullptr) << c.font;
    EXPECT_EQ(f->ObjNum, n);
    EXPECT_EQ(f->FontName, c.fontName) << c.font;
    EXPECT_EQ(f->Subsetted, c.subsetted) << c.font;
    ++n;
  }
}

TEST_F(FontCollection, MetricsFromDescriptorAndStandardFonts) {
  Put(1,
      "<< /Subtype /TrueType /BaseFont /X /FontBBox [1 2 3 4] /FontDescriptor << /Ascent 0.9 "
      "/Descent -210 /FontBBox [-10 -200 1000 900] >> >>");
  Put(2, "<< /Subtype /Type1 /BaseFont /Courier >>");
  TPDFFontCollectionData* f = Select(1);
  EXPECT_EQ(f->Ascent, 900);
  EXPECT_EQ(f->Descent, -210);
  EXPECT_EQ(f->Bound.Left, -10);
  EXPECT_EQ(f->Bound.Top, 900);
  EXPECT_EQ(f->Bound.Bottom, -200);
  f = Select(2);
  EXPECT_EQ(f->Ascent, 629);
  EXPECT_EQ(f->Descent, -157);
}

// ---------------------------------------------------------------------------
// Composite fonts.

class CompositeFont : public FontCollection {
 protected:
  // Object 1: Type0 with Encoding; 2: descendant; 3: its descriptor with an
  // embedded TrueType program (4).
  void Build(const std::string& Encoding, const std::string& DescendantExtra,
             const std::string& Type0Extra = "") {
    Put(1, "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Gothic /Encoding " + Encoding +
               " /DescendantFonts [2 0 R] " + Type0Extra + " >>");
    Put(2,
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Gothic /FontDescriptor 3 0 R "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> " +
            DescendantExtra + " >>");
    Put(3, "<< /Type /FontDescriptor /Flags 32 /FontFile2 4 0 R >>");
    PutStream(4, "<< >>", kTrueTypeBytes);
  }
};

TEST_F(CompositeFont, IdentityHWithEmbeddedCIDFontType2) {
  Build("/Identity-H", "/DW 900 /W [65 [600]]");
  TPDFFontCollectionData* f = Select(1);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->IsComposite);
  EXPECT_EQ(f->ObjNum, 1);
  EXPECT_EQ(f->SubType, "CIDFontType2");
  EXPECT_EQ(f->CIDSystemInfo, "Adobe-Identity-0");
  EXPECT_EQ(f->CIDEncoding, "Identity-H");
  EXPECT_TRUE(f->Embedded);
  EXPECT_TRUE(f->Subsetted);
  EXPECT_FALSE(f->IsVertical());
  EXPECT_GE(f->GIDToCIDMap, 0);
  const auto codes = Fonts.DecodeShownText(std::string("\x00\x41\x00\x42", 4));
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0].Code, 0x41u);
  EXPECT_EQ(codes[0].Text, u"A");
  EXPECT_EQ(codes[0].Width, 600);
  EXPECT_TRUE(codes[0].WidthFound);
  EXPECT_EQ(codes[1].Code, 0x42u);
  EXPECT_EQ(codes[1].Text, u"B");
  EXPECT_EQ(codes[1].Width, 900);  // the default (/DW)
  EXPECT_TRUE(codes[1].WidthFound);
  // An odd trailing byte is not a code.
  EXPECT_EQ(Fonts.DecodeShownText(std::string("\x00\x41\x00", 3)).size(), 1u);
}

TEST_F(CompositeFont, ToUnicodeGivesSeveralUnits) {
  Build("/Identity-H", "/W [65 65 500]", "/ToUnicode 9 0 R");
  PutStream(9, "<< >>", ToUnicodeCMap("1 beginbfchar\n<0041> <006600660069>\nendbfchar"));
  TPDFFontCollectionData* f = Select(1);
  ASSERT_NE(f->ToUnicodeMap, nullptr);
  const auto codes = Fonts.DecodeShownText(std::string("\x00\x41\x00\x42", 4));
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0].Text, u"ffi");
  EXPECT_EQ(codes[0].Width, 500);
  // Mapped nowhere: the quick-scan ranges hold nothing for it either.
  EXPECT_EQ(codes[1].Text, u"");
  EXPECT_EQ(codes[1].Width, 1000);
}

TEST_F(CompositeFont, StandardGlyphOrderWithoutAProgram) {
  // Adobe-Identity-0 fonts without a program: the code is taken as a glyph
  // of the standard order; for TrueType the entry is taken two lower.
  struct Case {
    const char* subtype;
    const char* baseFont;
    std::u16string texts;
    const char* fontName;
  };
  const Case cases[] = {{"CIDFontType0", "CourierStd-Bold", u"C\u2019", "Courier,Bold"},
                        {"CIDFontType2", "ABCDEF+DFKaiShu-Md", u"A\u2017", "DFKai-SB"}};
  std::int32_t n = 10;
  for (const Case& c : cases) {
    Put(n, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [" + std::to_string(n + 1) +
               " 0 R] >>");
    Put(n + 1, std::string("<< /Subtype /") + c.subtype + " /BaseFont /" + c.baseFont +
                   " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                   "/FontDescriptor << /Flags 32 >> >>");
    TPDFFontCollectionData* f = Select(n);
    EXPECT_TRUE(f->AdobeGIDType0) << c.subtype;
    EXPECT_EQ(f->FontName, c.fontName);
    std::u16string got;
    for (const auto& d : Fonts.DecodeShownText(std::string("\x00\x24\x00\x08", 4))) got += d.Text;
    EXPECT_EQ(got, c.texts) << c.subtype;
    n += 2;
  }
}

TEST_F(CompositeFont, WideMapTakesTheLastRangeHoldingTheCode) {
  // Ranges overlap; the quick scan keeps file order and the last range
  // holding a code answers (a later definition replaces an earlier one),
  // each unit offset by the code's distance from the range start (and cut
  // to 16 bits).
  Build("/Identity-H", "", "/ToUnicode 9 0 R");
  PutStream(9, "<< >>",
            ToUnicodeCMap("3 beginbfrange\n<0041> <0050> <0061>\n<0045> <0046> <00300031>\n"
                          "<0100> <0102> <FFFF>\nendbfrange"));
  TPDFFontCollectionData* f = Select(1);
  ASSERT_EQ(f->DisplayCS2().size(), 3u);
  const std::pair<std::uint32_t, std::u16string> cases[] = {
      {0x41, u"a"},  {0x45, u"01"},      {0x46, u"12"},
      {0x47, u"g"},  {0x50, u"p"},       {0x51, u""},
      {0x40, u""},   {0x100, u"\uFFFF"}, {0x101, std::u16string(1, u'\0')},
      {0x10041, u""}};
  for (const auto& [code, text] : cases) EXPECT_EQ(Fonts.GetWideMap(code), text) << code;
}

TEST_F(CompositeFont, WordSpaceNeedsSingleByteCodes) {
  struct Case {
    const char* name;
    std::string codeSpace;
    bool wordSpace;
  };
  const Case cases[] = {{"TwoByteCodeSpace", "<0000> <FFFF>", false},
                        {"OneByteCodeSpace", "<00> <FF>", true}};
  std::int32_t n = 20;
  for (const Case& c : cases) {
    Put(n, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [2 0 R] /ToUnicode " +
               std::to_string(n + 1) + " 0 R >>");
    Put(2,
        "<< /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
        "/Supplement 0 >> >>");
    PutStream(n + 1, "<< >>",
              ToUnicodeCMap("1 beginbfchar\n<0020> <0020>\nendbfchar", c.codeSpace));
    TPDFFontCollectionData* f = Select(n);
    EXPECT_EQ(f->SingleByteCMap, c.wordSpace) << c.name;
    const auto codes = Fonts.DecodeShownText(std::string("\x00\x20\x00\x21", 4));
    ASSERT_EQ(codes.size(), 2u) << c.name;
    EXPECT_EQ(codes[0].Text, u" ") << c.name;
    EXPECT_EQ(codes[0].WordSpace, c.wordSpace) << c.name;
    EXPECT_FALSE(codes[1].WordSpace) << c.name;
    n += 2;
  }
}

TEST_F(CompositeFont, VerticalEncodingAndDW2) {
  Build("/Identity-V", "/DW2 [880 -900]");
  TPDFFontCollectionData* f = Select(1);
  EXPECT_TRUE(f->IsVertical());
  EXPECT_EQ(f->DW2_w1, -900);
  Put(5, "<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [6 0 R] >>");
  Put(6, "<< /Subtype /CIDFontType0 /DW2 [1 2 3] >>");
  f = Select(5);
  EXPECT_TRUE(f->IsVertical());
  EXPECT_EQ(f->DW2_w1, -1000);
}

TEST_F(CompositeFont, UnknownCMapName) {
  // With a CIDSystemInfo the strings split into nothing; without one they
  // still split into two-byte codes, with no text and the 1000 fallback of
  // an empty width list's default.
  Build("/No-Such-CMap", "");
  TPDFFontCollectionData* f = Select(1);
  EXPECT_EQ(f->GIDToCIDMap, -1);
  EXPECT_TRUE(Fonts.DecodeShownText(std::string("\x00\x41", 2)).empty());

  Put(5, "<< /Subtype /Type0 /Encoding /No-Such-CMap /DescendantFonts [6 0 R] >>");
  Put(6, "<< /Subtype /CIDFontType2 /W [65 [700]] >>");
  f = Select(5);
  EXPECT_EQ(f->CIDSystemInfo, "");
  const auto codes = Fonts.DecodeShownText(std::string("\x00\x41\x01\x02", 4));
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0].Code, 0x41u);
  EXPECT_EQ(codes[0].Text, u"");
  EXPECT_EQ(codes[0].Width, 700);
  EXPECT_EQ(codes[1].Code, 0x102u);
  EXPECT_EQ(codes[1].Width, 1000);
}

TEST_F(CompositeFont, CIDToGIDMapNameBecomesTheEncodingName) {
  // A descendant used without a Type0 parent takes the name as its CMap
  // name; it is not looked up as a CMap.
  Put(1, "<< /Subtype /CIDFontType2 /CIDToGIDMap /Identity >>");
  TPDFFontCollectionData* f = Select(1);
  EXPECT_EQ(f->CIDEncoding, "Identity");
  EXPECT_EQ(f->GIDToCIDMap, -1);
  EXPECT_FALSE(f->IsComposite);

  Put(2, "<< /Subtype /CIDFontType2 /CIDToGIDMap 3 0 R >>");
  PutStream(3, "<< >>", std::string("\x00\x00\x00\x07\x00\x09", 6));
  f = Select(2);
  ASSERT_NE(f->CIDToGIDMap, nullptr);
  EXPECT_TRUE(f->HasOwnCIDToGIDMap);
  EXPECT_EQ(f->CIDToGIDMap->ValueOf(2), 9);
}

TEST_F(CompositeFont, CIDsOfTheAdobeCollectionsDecodeThroughTheirTables) {
  // test-toc.pdf, jbtxhak.pdf, upzhfandolfonts-test.pdf: fonts of the Adobe
  // CJK collections without a ToUnicode map. Their CIDs are not characters
  // (Adobe-Japan1 CID 842 is U+3041, not U+034A); the collection's table
  // gives the character, whether or not the font has a program. Fonts of
  // other collections keep the CID as the character.
  struct Case {
    const char* name;
    const char* encoding;
    const char* subtype;
    const char* systemInfo;
    const char* descriptor;
    std::string shown;
    std::u16string text;
  };
  const Case cases[] = {
      {"Japan1WithoutProgram", "/Identity-H", "CIDFontType0",
       "/Registry (Adobe) /Ordering (Japan1) /Supplement 2", "<< /Flags 4 >>",
       std::string("\x03\x4A\x04\x65\x00\x22", 6), u"\u3041\u4E9CA"},
      {"Japan1EmbeddedCFF", "/Identity-H", "CIDFontType0",
       "/Registry (Adobe) /Ordering (Japan1) /Supplement 5", "<< /Flags 4 /FontFile3 4 0 R >>",
       std::string("\x03\x4A", 2), u"\u3041"},
      {"Korea1EmbeddedTrueType", "/Identity-H", "CIDFontType2",
       "/Registry (Adobe) /Ordering (Korea1) /Supplement 2", "<< /Flags 4 /FontFile2 4 0 R >>",
       std::string("\x04\x3E\x00\x65", 4), u"\uAC00\u3000"},
      {"GB1VerticalIdentity", "/Identity-V", "CIDFontType0",
       "/Registry (Adobe) /Ordering (GB1) /Supplement 5", "<< /Flags 4 /FontFile3 4 0 R >>",
       std::string("\x0F\xA0\x00\x60", 4), u"\u59D3\u3000"},
      {"CNS1", "/Identity-H", "CIDFontType0", "/Registry (Adobe) /Ordering (CNS1) /Supplement 0",
       "<< /Flags 4 >>", std::string("\x02\x53", 2), u"\u4E00"},
      // A Unicode-keyed CMap maps the code to a CID; the table maps it back.
      {"UniJISThroughTheTable", "/UniJIS-UCS2-H", "CIDFontType0",
       "/Registry (Adobe) /Ordering (Japan1) /Supplement 4", "<< /Flags 4 >>",
       std::string("\x30\x42\x4E\x9C", 4), u"\u3042\u4E9C"},
      // Not an Adobe collection: the CID stays the character.
      {"OtherRegistry", "/Identity-H", "CIDFontType0",
       "/Registry (Foo) /Ordering (Japan1) /Supplement 0", "<< /Flags 4 >>",
       std::string("\x03\x4A", 2), u"\u034A"},
      {"AdobeIdentityWithProgram", "/Identity-H", "CIDFontType2",
       "/Registry (Adobe) /Ordering (Identity) /Supplement 0", "<< /Flags 4 /FontFile2 4 0 R >>",
       std::string("\x03\x4A", 2), u"\u034A"},
  };
  PutStream(4, "<< >>", kTrueTypeBytes);
  std::int32_t n = 10;
  for (const Case& c : cases) {
    Put(n, std::string("<< /Subtype /Type0 /Encoding ") + c.encoding + " /DescendantFonts [" +
               std::to_string(n + 1) + " 0 R] >>");
    Put(n + 1, std::string("<< /Subtype /") + c.subtype + " /BaseFont /Mincho /CIDSystemInfo << " +
                   c.systemInfo + " >> /FontDescriptor " + c.descriptor + " >>");
    ASSERT_NE(Select(n), nullptr) << c.name;
    std::u16string got;
    for (const auto& d : Fonts.DecodeShownText(c.shown)) got += d.Text;
    EXPECT_EQ(got, c.text) << c.name;
    n += 2;
  }
}

TEST_F(CompositeFont, ToUnicodeFirstThenTheCollectionTable) {
  // A ToUnicode map answers for the codes it names; a code it leaves out
  // still has a CID of the collection, and the table gives its character.
  Put(1, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [2 0 R] /ToUnicode 9 0 R >>");
  Put(2,
      "<< /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
      "/Supplement 6 >> /FontDescriptor << /Flags 4 >> >>");
  PutStream(9, "<< >>", ToUnicodeCMap("1 beginbfchar\n<034A> <0058>\nendbfchar"));
  ASSERT_NE(Select(1), nullptr);
  EXPECT_EQ(Texts(std::string("\x03\x4A\x04\x65", 4)),
            (std::vector<std::u16string>{u"X", u"\u4E9C"}));
}

// ---------------------------------------------------------------------------
// Symbolic TrueType fonts: codes select glyphs, Unicode comes from ToUnicode,
// or from /Differences over the base encoding, or is the code itself.

TEST_F(FontCollection, SymbolicTrueType) {
  struct Case {
    const char* name;
    const char* extra;
    std::u16string textOf41;
  };
  const Case cases[] = {
      {"CodeItself", "", u"A"},
      {"DeferredDifferences", "/Encoding << /Differences [65 /Alpha] >>", u"\u0391"},
      {"ToUnicode", "/Encoding << /Differences [65 /Alpha] >> /ToUnicode 9 0 R", u"B"},
      {"ToUnicodeName", "/ToUnicode /Identity-H", u"A"},
  };
  PutStream(9, "<< >>", ToUnicodeCMap("1 beginbfchar\n<41> <0042>\nendbfchar", "<00> <FF>"));
  Put(3, "<< /Flags 4 /FontFile2 4 0 R >>");
  PutStream(4, "<< >>", kTrueTypeBytes);
  std::int32_t n = 10;
  for (const Case& c : cases) {
    Put(n, std::string("<< /Subtype /TrueType /BaseFont /Sym /FontDescriptor 3 0 R ") + c.extra +
               " >>");
    TPDFFontCollectionData* f = Select(n);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->Rasterizer, nullptr) << c.name;
    EXPECT_EQ(f->Rasterizer->Kind(), rkTrueType) << c.name;
    EXPECT_FALSE(f->IsComposite) << c.name;
    EXPECT_EQ(Texts("A"), std::vector<std::u16string>{c.textOf41}) << c.name;
    ++n;
  }
}

// ---------------------------------------------------------------------------
// Type 3 fonts.

TEST_F(FontCollection, Type3FontMatrix) {
  struct Case {
    const char* matrix;
    double m11, m22, dx;
  };
  const Case cases[] = {
      {"/FontMatrix [0.001 0 0 0.002 5 0]", 0.001, 0.002, 5},
      {"", 1, 1, 0},
      {"/FontMatrix [0.001 0 0 0.001]", 1, 1, 0},
      // A zero first number would be divided by: the matrix is ignored.
      {"/FontMatrix [0 0 0 0.001 0 0]", 1, 1, 0},
      {"/FontMatrix [0.5 0 0 /x 0 0]", 0.5, 1, 0},
  };
  std::int32_t n = 10;
  for (const Case& c : cases) {
    Put(n, std::string("<< /Subtype /Type3 /FontBBox [0 -100 500 700] /CharProcs << >> ") +
               c.matrix + " /FirstChar 65 /LastChar 65 /Widths [400] >>");
    TPDFFontCollectionData* f = Select(n);
    ASSERT_TRUE(f->IsType3()) << c.matrix;
    const TPDFXForm m = f->FontMatrix();
    EXPECT_EQ(m.eM11, c.m11) << c.matrix;
    EXPECT_EQ(m.eM22, c.m22) << c.matrix;
    EXPECT_EQ(m.eDx, c.dx) << c.matrix;
    EXPECT_EQ(f->Bound.Top, 700);
    EXPECT_EQ(f->Bound.Bottom, -100);
    EXPECT_EQ(Fonts.DecodeShownText("A").at(0).Width, 400);
    ++n;
  }
  // Without glyph programs there is no Type 3 program either.
  TPDFFontCollection plain;
  plain.GetFontData(Ref(10));
  EXPECT_FALSE(plain.FoundFontData()->IsType3());
  EXPECT_EQ(plain.FoundFontData()->FontMatrix().eM11, 1);
}

// ---------------------------------------------------------------------------
// Caching.

TEST_F(FontCollection, IndirectFontAnalysedOnce) {
  Put(7, "<< /Subtype /Type1 /BaseFont /Foo >>");
  Put(3, "<< /Subtype /Type1 /BaseFont /Bar >>");
  TPDFFontCollectionData* first = Select(7);
  TPDFFontCollectionData* other = Select(3);
  EXPECT_EQ(Select(7), first);
  EXPECT_EQ(Fonts.FontCount(), 2);
  EXPECT_EQ(Fonts.FindObjNum(3), 1);
  EXPECT_EQ(Fonts.FindObjNum(7), 0);
  EXPECT_EQ(Fonts.FindObjNum(5), -1);
  Fonts.FastGetFontData(3);
  EXPECT_EQ(Fonts.FoundFontData(), other);
  Fonts.FastGetFontData(99);
  EXPECT_EQ(Fonts.FoundFontData(), other);
}

TEST_F(FontCollection, DirectDictionaryAnalysedOncePerObject) {
  // A page selecting one direct font a million times used to add a record
  // per Tf; the same dictionary now gives the same record.
  TPDFDictionary* a = Store.Decode("<< /Subtype /Type1 /BaseFont /Foo >>")->AsDictionaryObj();
  TPDFDictionary* b = Store.Decode("<< /Subtype /Type1 /BaseFont /Foo >>")->AsDictionaryObj();
  for (int i = 0; i < 1000; ++i) Fonts.GetFontDataFromDict(a);
  TPDFFontCollectionData* fa = Fonts.FoundFontData();
  ASSERT_NE(fa, nullptr);
  EXPECT_EQ(fa->ObjNum, 0);
  EXPECT_EQ(Fonts.FontCount(), 1);
  Fonts.GetFontDataFromDict(b);
  EXPECT_NE(Fonts.FoundFontData(), fa);
  EXPECT_EQ(Fonts.FontCount(), 2);
  // Direct records are not found by object number 0.
  EXPECT_EQ(Fonts.FindObjNum(0), -1);
  Fonts.GetFontDataFromDict(a);
  EXPECT_EQ(Fonts.FoundFontData(), fa);
  // A direct Type0 font over a referenced descendant stands for the direct
  // dictionary: the descendant's number does not find it.
  Put(5, "<< /Subtype /CIDFontType2 >>");
  Fonts.GetFontDataFromDict(
      Store.Decode("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [5 0 R] >>")
          ->AsDictionaryObj());
  EXPECT_EQ(Fonts.FoundFontData()->ObjNum, 0);
  Put(6, "<< /Subtype /Type1 >>");
  Select(6);  // maps the records made so far
  EXPECT_EQ(Fonts.FindObjNum(5), -1);
}

TEST_F(FontCollection, OneFontOnTwoPagesOfADocument) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 7 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>",
      "<< /Type /FontDescriptor /Ascent 700 /Descent -200 >>"};
  std::string text = "%PDF-1.4\n";
  for (std::size_t i = 0; i < objects.size(); ++i)
    text += "{{@o" + std::to_string(i + 1) + "}}" + std::to_string(i + 1) + " 0 obj\n" +
            objects[i] + "\nendobj\n";
  text += "{{@xref}}xref\n0 8\n0000000000 65535 f \n";
  for (std::size_t i = 0; i < objects.size(); ++i)
    text += "{{off10:o" + std::to_string(i + 1) + "}} 00000 n \n";
  text += "trailer\n<< /Size 8 /Root 1 0 R >>\nstartxref\n{{off:xref}}\n%%EOF\n";
  TPDFDocument doc(TPDFPageTree::Create);
  ASSERT_EQ(doc.LoadFromString(pdftest::TPdfTemplate(text).Build(), u""), kPDFLoadSuccess);
  TPDFPageTree* tree = TPDFPageTree::Of(doc);
  ASSERT_NE(tree, nullptr);
  TPDFFontCollection* fonts = tree->FontCollection();
  ASSERT_EQ(fonts, tree->FontCollection());
  EXPECT_TRUE(fonts->InstallFonts());
  std::vector<TPDFFontCollectionData*> seen;
  for (std::int32_t page = 1; page <= 2; ++page) {
    TPDFDictionary* pageDict = tree->GetPage(page);
    ASSERT_NE(pageDict, nullptr);
    auto* res = pageDict->FindValueByKeyName("Resources")->AsDictionaryObj();
    auto* fontRes = res->FindValueByKeyName("Font")->AsDictionaryObj();
    for (const char* name : {"F1", "F2"}) {
      TPDFObject* ref = fontRes->FindValueByKeyName(name, false);
      if (ref == nullptr) continue;
      fonts->GetFontData(ref->AsIndRefObj());
      seen.push_back(fonts->FoundFontData());
    }
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(fonts->FontCount(), 2);
  EXPECT_EQ(seen[0]->Ascent, 700);
  EXPECT_EQ(seen[0]->FontName, "Helvetica");
  EXPECT_EQ(seen[2]->FontName, "TimesNewRoman,Bold");
}

TEST_F(FontCollection, FontsWhoseToUnicodeStreamsDecodeAlikeShareOneReading) {
  // A document including pages of other documents carries a copy of a font,
  // and of its ToUnicode stream, per inclusion. Streams decoding to the same
  // bytes (stored plain or compressed) are read once and their records share
  // the reading; each font still reports its own malformed entries, and a
  // composite font takes the one-byte code space from a reading first made
  // for a simple font.
  const std::string map = ToUnicodeCMap(
      "3 beginbfchar\n<41> <0061>\n<42> zz\n<43> <0063>\nendbfchar", "<00> <FF>");
  PutStream(11, "<< >>", map);
  PutStream(12, "<< /Filter /FlateDecode >>", Deflate(map));
  PutStream(13, "<< >>", ToUnicodeCMap("1 beginbfchar\n<41> <0078>\nendbfchar", "<00> <FF>"));
  for (int n : {1, 2, 3})
    Put(n, "<< /Subtype /Type1 /BaseFont /F" + std::to_string(n) + " /ToUnicode " +
               std::to_string(10 + n) + " 0 R >>");
  Put(4,
      "<< /Subtype /Type0 /BaseFont /F4 /Encoding /Identity-H /DescendantFonts [5 0 R] "
      "/ToUnicode 12 0 R >>");
  Put(5,
      "<< /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
      "/Supplement 0 >> >>");

  TPDFDiagnostics trail;
  TPDFDiagnosticsScope scope(&trail);
  const TPDFFontCollectionData* plain = Select(1);
  EXPECT_EQ(Texts("ABC"), (std::vector<std::u16string>{u"a", u"B", u"c"}));
  const TPDFFontCollectionData* compressed = Select(2);
  EXPECT_EQ(Texts("ABC"), (std::vector<std::u16string>{u"a", u"B", u"c"}));
  const TPDFFontCollectionData* different = Select(3);
  EXPECT_EQ(Texts("AB"), (std::vector<std::u16string>{u"x", u"B"}));
  const TPDFFontCollectionData* composite = Select(4);
  ASSERT_TRUE(plain && compressed && different && composite);
  EXPECT_NE(plain, compressed);

  ASSERT_NE(plain->ToUnicodeMap, nullptr);
  EXPECT_EQ(compressed->ToUnicodeMap, plain->ToUnicodeMap);
  EXPECT_EQ(composite->ToUnicodeMap, plain->ToUnicodeMap);
  EXPECT_NE(different->ToUnicodeMap, plain->ToUnicodeMap);
  EXPECT_EQ(&compressed->DisplayCS2(), &plain->DisplayCS2());
  EXPECT_NE(&different->DisplayCS2(), &plain->DisplayCS2());

  EXPECT_TRUE(composite->SingleByteCMap);
  const auto codes = Fonts.DecodeShownText(std::string("\x00\x43\x00\x20", 4));
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0].Text, u"c");
  EXPECT_TRUE(codes[1].WordSpace);

  std::vector<std::string> warnings;
  for (const TPDFWarning& w : trail.Kept())
    if (w.Text.find("ToUnicode") != std::string::npos) warnings.push_back(w.Text);
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "font F1 (1 0 R): ToUnicode entry 2 malformed, skipped",
                          "font F2 (2 0 R): ToUnicode entry 2 malformed, skipped",
                          "font F4 (4 0 R): ToUnicode entry 2 malformed, skipped"}));
}

// ---------------------------------------------------------------------------
// Hostile fonts: bounded, and the collection stays usable.

TEST_F(FontCollection, Type0WithoutUsableDescendantMakesNoRecord) {
  Put(1, "<< /Subtype /Type1 /BaseFont /Before >>");
  TPDFFontCollectionData* before = Select(1);
  const char* fonts[] = {
      // Its own descendant.
      "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [10 0 R] >>",
      // A chain back to itself.
      "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [12 0 R] >>",
      "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [11 0 R] >>",
      // Not exactly one descendant.
      "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [] >>",
      "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts 5 >>",
  };
  for (std::int32_t i = 0; i < 5; ++i) Put(10 + i, fonts[i]);
  for (std::int32_t i = 0; i < 5; ++i) {
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(Select(10 + i), before) << fonts[i];
      EXPECT_EQ(Fonts.FontCount(), 1) << fonts[i];
    }
  }
  // A descendant that is not a dictionary still gives a composite record.
  Put(20, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [(x)] >>");
  TPDFFontCollectionData* f = Select(20);
  ASSERT_NE(f, before);
  EXPECT_TRUE(f->IsComposite);
  EXPECT_EQ(f->ObjNum, 20);
  EXPECT_EQ(f->CIDWidths, nullptr);
  const auto codes = Fonts.DecodeShownText(std::string("\x00\x41", 2));
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_FALSE(codes[0].WidthFound);
  EXPECT_EQ(codes[0].Width, 1000);
}

TEST_F(FontCollection, ReferenceLoopsAreBounded) {
  Put(1, "<< /Subtype /TrueType /BaseFont /Loop /FontDescriptor 2 0 R /Widths 3 0 R >>");
  Objects[2] = Store.NewIndirectRef(3, 0);
  Objects[3] = Store.NewIndirectRef(2, 0);
  TPDFFontCollectionData* f = Select(1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->FontName, "Loop");
  EXPECT_EQ(Fonts.ResolveObject(Ref(2)), nullptr);
}

TEST_F(FontCollection, HugeWidthArraysAndCMapBombs) {
  // One array of a million widths, used as /W's list and as /Widths.
  std::string many = "[";
  for (int i = 0; i < 1000000; ++i) many += "5 ";
  many += "]";
  Put(6, many);
  Put(1, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [2 0 R] /ToUnicode 3 0 R >>");
  Put(2, "<< /Subtype /CIDFontType0 /W [0 6 0 R] >>");
  // A ToUnicode CMap that inflates far beyond any real one: read up to the
  // bound, the mapping at its start still counts.
  const std::string cmap = ToUnicodeCMap("1 beginbfchar\n<0041> <0058>\nendbfchar");
  PutStream(3, "<< /Filter /FlateDecode >>",
            Deflate(cmap + std::string(kpl_limits::kMaxFontCMapBytes + 4096, ' ')));
  Put(4, "<< /Subtype /Type1 /FirstChar 0 /LastChar 300 /Widths 6 0 R >>");
  TPDFFontCollectionData* f = Select(1);
  ASSERT_NE(f->CIDWidths, nullptr);
  EXPECT_EQ(f->CIDWidths->EntryCount(), 1000000);
  const auto codes = Fonts.DecodeShownText(std::string("\x00\x41\x7F\xFF", 4));
  EXPECT_EQ(codes.at(0).Text, u"X");
  EXPECT_EQ(codes.at(1).Width, 5);
  f = Select(4);
  EXPECT_EQ(f->LastChar, 255);
  EXPECT_EQ(f->Widths[255], 5);
}

TEST_F(FontCollection, ConversionFailureLeavesTheCurrentFont) {
  Put(1, "<< /Subtype /Type1 /BaseFont /Before >>");
  // A glyph name of "C" and more digits than 32 bits hold; an encoding CMap
  // whose CID entry has a bound that is no number (a bad ToUnicode entry is
  // only skipped).
  Put(2, "<< /Subtype /Type1 /Encoding << /Differences [65 /C99999999999] >> >>");
  Put(3, "<< /Subtype /Type0 /Encoding 5 0 R /DescendantFonts [4 0 R] >>");
  Put(4, "<< /Subtype /CIDFontType2 >>");
  PutStream(5, "<< /CMapName /Bad-H >>",
            "begincmap\n/CMapType 1 def\n1 begincidchar\nabc 5\nendcidchar\nendcmap\n");
  TPDFFontCollectionData* before = Select(1);
  for (std::int32_t n : {2, 3}) {
    for (int again = 0; again < 3; ++again) {
      EXPECT_THROW(Fonts.GetFontData(Ref(n)), EKPLError);
      EXPECT_EQ(Fonts.FoundFontData(), before);
      EXPECT_EQ(Fonts.FontCount(), 1);
    }
  }
  TPDFDictionary* direct = Objects[2]->AsDictionaryObj();
  EXPECT_THROW(Fonts.GetFontDataFromDict(direct), EKPLError);
  EXPECT_THROW(Fonts.GetFontDataFromDict(direct), EKPLError);
  EXPECT_EQ(Fonts.FoundFontData(), before);
  EXPECT_EQ(Fonts.FontCount(), 1);
}

TEST_F(FontCollection, StreamEventsAroundReferencedStreams) {
  std::vector<std::string> calls;
  Fonts.OnDecrypt = [&](TPDFStream*, TPDFIndRef* r) {
    calls.push_back("decrypt " + std::to_string(r->ObjNum));
  };
  Fonts.OnEncrypt = [&](TPDFStream*, TPDFIndRef* r) {
    calls.push_back("encrypt " + std::to_string(r->ObjNum));
  };
  Put(1, "<< /Subtype /Type1 /ToUnicode 9 0 R >>");
  PutStream(9, "<< >>", ToUnicodeCMap("1 beginbfchar\n<41> <0058>\nendbfchar", "<00> <FF>"));
  Select(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"decrypt 9", "encrypt 9"}));
  EXPECT_EQ(Texts("A"), std::vector<std::u16string>{u"X"});
}

TEST_F(FontCollection, NothingSelectedDecodesNothing) {
  EXPECT_EQ(Fonts.FoundFontData(), nullptr);
  EXPECT_TRUE(Fonts.DecodeShownText("abc").empty());
  EXPECT_EQ(Fonts.GetWideMap(65), u"");
  Fonts.GetFontData(nullptr);
  Fonts.GetFontDataFromDict(nullptr);
  EXPECT_EQ(Fonts.FontCount(), 0);
}

}  // namespace
