/*
 * Loads hand-built and fixture PDFs through TPDFDocument and checks the return code, page count,
 * repair flag, header version, page selection, inherited page values, blank-page substitution,
 * linearization handling, the generated ID and password outcomes. BuildPdf writes a file from a
 * PdfParts description whose knobs break the xref offsets, the startxref value or the trailer
 * keyword. LoadCases turns those variants into one table that a single test walks. The tests
 * expect a page tree only in documents constructed with TPDFPageTree::Create, so every test that
 * reads pages passes that factory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pages/CorvidPDFLibraryPageTree.h"
#include "reading/CorvidPDFLibraryDocument.h"

namespace {

// Builds a small PDF with a classic cross-reference table. Object i + 1 has
// the text objects[i].
struct PdfParts {
  // Written verbatim before the first object, so it may carry junk or an unusual header; its
  // length shifts every offset that follows.
  std::string header = "%PDF-1.7\n";
  std::vector<std::string> objects;
  // {size} is replaced by the object count plus one for the free entry 0, so four objects give
  // /Size 5.
  std::string trailer = "<< /Size {size} /Root 1 0 R >>";
  // When set, every in-use xref row records offset 0 instead of the object's real position.
  bool zeroOffsets = false;
  long startxrefShift = 0;  // added to the startxref value
  // When false, the trailer dictionary follows the xref rows directly, with no trailer keyword
  // before it.
  bool withTrailerKeyword = true;
};

// offsetBase is added to every recorded offset and to startxref, so offsets can count from a point
// other than the start of out. Object i is written as "i+1 0 obj ... endobj", and its offset is
// the length of out just before it is appended.
std::string BuildPdf(const PdfParts& p, std::size_t offsetBase = 0) {
  std::string out = p.header;
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < p.objects.size(); ++i) {
    offsets.push_back(out.size() + offsetBase);
    out += std::to_string(i + 1) + " 0 obj\n" + p.objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size() + offsetBase;
  // The single subsection starts at object 0 and holds objects.size() + 1 rows; the first row is
  // the free-list head with generation 65535.
  out += "xref\n0 " + std::to_string(p.objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[32];
    // Each row is exactly 20 bytes: a ten-digit offset, a five-digit generation, "n" and a
    // space-newline line end. line[32] leaves room for the terminating NUL.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", p.zeroOffsets ? 0 : off);
    out += line;
  }
  std::string trailer = p.trailer;
  const std::size_t at = trailer.find("{size}");
  // Only the first {size} placeholder is replaced; 6 is the length of "{size}".
  if (at != std::string::npos) trailer.replace(at, 6, std::to_string(p.objects.size() + 1));
  if (p.withTrailerKeyword) out += "trailer\n";
  // startxref is computed as a signed long so that a shift can point past the end of the file; for
  // example, a shift of 100000 lands far beyond any byte.
  out += trailer + "\nstartxref\n" + std::to_string(static_cast<long>(xref) + p.startxrefShift) +
         "\n%%EOF\n";
  return out;
}

// Catalog is object 1 and Pages is object 2 with two kids. Pages 3 and 4 have different
// MediaBoxes, 612x792 and 300x400, so a test can tell which page is selected.
PdfParts TwoPages() {
  PdfParts p;
  p.objects = {"<< /Type /Catalog /Pages 2 0 R >>",
               "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>"};
  return p;
}

// One row of the load table. The repaired, version and page-selection checks apply only when code
// is kPDFLoadSuccess.
struct LoadCase {
  const char* name;
  std::string file;
  int code;
  int pages;
  bool repaired;
  const char* version;
};

std::vector<LoadCase> LoadCases() {
  std::vector<LoadCase> cases;
  const std::string good = BuildPdf(TwoPages());
  cases.push_back({"well-formed", good, kPDFLoadSuccess, 2, false, "1.7"});
  {
    // Offsets count from the start of the file: read on the first attempt.
    const std::string junk(300, 'J');
    PdfParts p = TwoPages();
    // BuildPdf measures offsets over the whole header string, junk included, so 300 J bytes move
    // every offset by 300 and the offsets stay exact from byte 0.
    p.header = junk + "%PDF-1.4\n";
    cases.push_back({"300 bytes of junk, offsets from file start", BuildPdf(p), kPDFLoadSuccess, 2,
                     false, "1.4"});
  }
  {
    // The header lies beyond the first 1024 bytes: loads on the retry, with
    // offsets counted from "%PDF-".
    cases.push_back({"5000 bytes of junk, offsets from the header",
                     std::string(5000, 'J') + BuildPdf(TwoPages()), kPDFLoadSuccess, 2, false,
                     "1.7"});
  }
  {
    PdfParts p = TwoPages();
    // The version is expected as "1.4", taken from the PDF- part inside a PostScript-style first
    // line.
    p.header = "%!PS-Adobe-3.0 PDF-1.4\n";
    cases.push_back({"PostScript-style header", BuildPdf(p), kPDFLoadSuccess, 2, false, "1.4"});
  }
  {
    PdfParts p = TwoPages();
    // startxref points far past the end of the file, yet the case expects success with Repaired()
    // true, so the objects must be found without the xref.
    p.startxrefShift = 100000;
    cases.push_back({"startxref points nowhere", BuildPdf(p), kPDFLoadSuccess, 2, true, "1.7"});
  }
  {
    PdfParts p = TwoPages();
    p.objects.push_back("<< /Filler 1 >>");
    p.objects.push_back("<< /Filler 2 >>");
    // Two filler objects give six in-use rows, all pointing at byte 0; the case still expects two
    // pages and a repair.
    p.zeroOffsets = true;
    cases.push_back({"every offset 0", BuildPdf(p), kPDFLoadSuccess, 2, true, "1.7"});
  }
  {
    PdfParts p = TwoPages();
    p.startxrefShift = 100000;
    // A bad startxref combined with a missing trailer keyword is expected to make the file
    // unreadable, with kPDFLoadNotPDF and zero pages.
    p.withTrailerKeyword = false;
    cases.push_back(
        {"no trailer keyword and no findable xref", BuildPdf(p), kPDFLoadNotPDF, 0, false, ""});
  }
  {
    PdfParts p = TwoPages();
    // A trailer without /Root fails with kPDFLoadNotPDF even though every object parses.
    p.trailer = "<< /Size {size} >>";
    cases.push_back({"no Root", BuildPdf(p), kPDFLoadNotPDF, 0, false, ""});
  }
  {
    PdfParts p = TwoPages();
    // The catalog points at a page; the last /Pages node is used instead.
    p.objects[0] = "<< /Type /Catalog /Pages 3 0 R >>";
    cases.push_back({"catalog Pages is a /Page", BuildPdf(p), kPDFLoadSuccess, 2, false, "1.7"});
  }
  // Text with no %PDF- marker and an empty input both fail with kPDFLoadNotPDF.
  cases.push_back({"no header", "hello world", kPDFLoadNotPDF, 0, false, ""});
  cases.push_back({"empty", "", kPDFLoadNotPDF, 0, false, ""});
  return cases;
}

// Each case loads into a fresh document, and a successful load must leave page 1 selected.
TEST(DocumentLoad, OutcomesOfTheLoad) {
  for (const LoadCase& c : LoadCases()) {
    SCOPED_TRACE(c.name);
    TPDFDocument doc(TPDFPageTree::Create);
    EXPECT_EQ(doc.LoadFromString(c.file, u""), c.code);
    EXPECT_EQ(doc.PageCount(), c.pages);
    if (c.code == kPDFLoadSuccess) {
      EXPECT_EQ(doc.Repaired(), c.repaired);
      EXPECT_EQ(doc.Version(), c.version);
      EXPECT_EQ(doc.Page(), 1);
    } else {
      // A failed load leaves nothing behind.
      EXPECT_EQ(doc.IndObjCount(), 0);
      EXPECT_EQ(doc.GetSource(), "");
      // PDFAModePossible is expected to stay true, so a failed load may not leave anything behind
      // that rules it out.
      EXPECT_TRUE(doc.PDFAModePossible());
    }
  }
}

// PageWidth and PageHeight read the MediaBox of the selected page: 612 wide for page 1 and 400
// high for page 2. SetPage(3) on a two-page document is ignored, and page 2 stays selected.
TEST(DocumentLoad, PagesAndTheirExtentsAfterLoading) {
  TPDFDocument doc(TPDFPageTree::Create);
  ASSERT_EQ(doc.LoadFromString(BuildPdf(TwoPages()), u""), kPDFLoadSuccess);
  TPDFPageTree* tree = TPDFPageTree::Of(doc);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->PageWidth(), 612);
  doc.SetPage(2);
  EXPECT_EQ(doc.Page(), 2);
  EXPECT_EQ(tree->PageHeight(), 400);
  doc.SetPage(3);
  EXPECT_EQ(doc.Page(), 2);
}

// A document built without the factory still loads but has no page tree. PageCount and Page then
// report 0, and CombineContentStreams returns false.
TEST(DocumentLoad, ThePageTreeComesFromTheFactoryTheDocumentWasMadeWith) {
  const std::string file = BuildPdf(TwoPages());
  TPDFDocument bare;
  ASSERT_EQ(bare.LoadFromString(file, u""), kPDFLoadSuccess);
  EXPECT_EQ(bare.PageTree(), nullptr);
  EXPECT_EQ(TPDFPageTree::Of(bare), nullptr);
  EXPECT_EQ(bare.PageCount(), 0);
  EXPECT_EQ(bare.Page(), 0);
  EXPECT_FALSE(bare.CombineContentStreams());

  TPDFDocument doc(TPDFPageTree::Create);
  ASSERT_EQ(doc.LoadFromString(file, u""), kPDFLoadSuccess);
  ASSERT_NE(TPDFPageTree::Of(doc), nullptr);
  // TPDFPageTree::Of must return the same object that the document holds as PageTree().
  EXPECT_EQ(TPDFPageTree::Of(doc), doc.PageTree());
  EXPECT_EQ(doc.PageCount(), 2);
}

// kind, when set, limits which value counts as found; an unset kind accepts the nearest value of
// any kind.
struct InheritedCase {
  const char* name;
  std::map<int, std::string> objects;  // object 1 is where the walk starts
  const char* key;
  std::optional<TPDFObjectKind> kind;
  const char* found;  // the value's text, or "" for none
};

// Cases: an own value wins over the parent's; a value is found two /Parent hops up through an
// indirect array; the nearest value is taken whatever its kind; a value of the wrong kind is
// skipped when a kind is asked for; a dangling reference counts as absent; and a /Parent cycle
// ends with nothing.
TEST(DocumentLoad, InheritedPageValuesAreReadUpTheParentChain) {
  const InheritedCase cases[] = {
      {"own value",
       {{1, "<</Rotate 90/Parent 2 0 R>>"}, {2, "<</Rotate 180>>"}},
       "Rotate",
       {},
       "90"},
      {"from the grandparent, through references",
       {{1, "<</Parent 2 0 R>>"},
        {2, "<</Parent 3 0 R>>"},
        {3, "<</CropBox 4 0 R>>"},
        {4, "[0 0 10 20]"}},
       "CropBox",
       {},
       "[ 0 0 10 20 ]"},
      {"the nearest value whatever its kind",
       {{1, "<</Resources 7/Parent 2 0 R>>"}, {2, "<</Resources<</Font<<>>>>>>"}},
       "Resources",
       {},
       "7"},
      {"the nearest value of the kind asked for",
       {{1, "<</MediaBox 7/Parent 2 0 R>>"}, {2, "<</MediaBox[0 0 5 5]>>"}},
       "MediaBox",
       TPDFObjectKind::okArray,
       "[ 0 0 5 5 ]"},
      {"a reference to nothing counts as missing",
       {{1, "<</Rotate 9 0 R/Parent 2 0 R>>"}, {2, "<</Rotate 270>>"}},
       "Rotate",
       {},
       "270"},
      {"a /Parent loop ends the walk",
       {{1, "<</Parent 2 0 R>>"}, {2, "<</Parent 1 0 R>>"}},
       "Resources",
       {},
       ""},
  };
  for (const InheritedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFStructure store;
    std::map<int, TPDFObject*> table;
    // The resolver answers only from table, so a reference such as 9 0 R, which is absent from
    // every case, resolves to nullptr.
    TPDFLookupResolver lookup([&](std::int32_t num, std::int32_t) -> TPDFObject* {
      auto it = table.find(num);
      return it == table.end() ? nullptr : it->second;
    });
    store.OnIndObjLookup = &lookup;
    // Every object is decoded before the walk; references between them resolve lazily through
    // lookup when the walk reaches them.
    for (const auto& [num, text] : c.objects) table[num] = store.Decode(text);
    // Output is captured before the walk and compared after it, so the walk must not rewrite
    // object 1, for example by replacing its references in place.
    const std::string before = table[1]->Output();
    TPDFObject* v = TPDFDocument::GetPageInheritedValue(table[1]->AsDictionaryObj(), c.key, c.kind);
    EXPECT_EQ(v ? v->Output() : std::string(), c.found);
    EXPECT_EQ(table[1]->Output(), before);
  }
  // A null start dictionary gives nullptr; here the kind argument takes its default.
  EXPECT_EQ(TPDFDocument::GetPageInheritedValue(nullptr, "Resources"), nullptr);
}

// Object 9 does not exist, so one Kids entry is broken; /Count 3 matches the three real pages 3, 4
// and 5.
TEST(DocumentLoad, BrokenKidBecomesANewIndirectBlankPage) {
  PdfParts p = TwoPages();
  p.objects[1] = "<< /Type /Pages /Kids [3 0 R 9 0 R 4 0 R 5 0 R] /Count 3 >>";
  p.objects.push_back("<< /Type /Page /Parent 2 0 R >>");
  TPDFDocument doc(TPDFPageTree::Create);
  ASSERT_EQ(doc.LoadFromString(BuildPdf(p), u""), kPDFLoadSuccess);
  TPDFPageTree* tree = TPDFPageTree::Of(doc);
  TPDFDictionary* page4 = doc.FindObj(4, 0)->GetObj()->AsDictionaryObj();
  // The missing object 9 does not count: page 2 is object 4 ...
  EXPECT_EQ(tree->GetPage(2), page4);
  // ... and the entry now points at a blank page registered under a new
  // object number, which references resolve to and which counts from now on.
  TPDFDictionary* blank = tree->GetPage(2);
  ASSERT_NE(blank, nullptr);
  EXPECT_NE(blank, page4);
  EXPECT_EQ(blank->DictType(), "Page");
  TPDFIndObj* rec = doc.FindObj(tree->PageObjNum, 0);
  ASSERT_NE(rec, nullptr);
  // PageObjNum must name a newly registered object, above 5, the highest number in the file, and
  // FindObj must return the blank page under that number.
  EXPECT_GT(tree->PageObjNum, 5);
  EXPECT_EQ(rec->GetObj(), blank);
}

// The linearization dictionary is inserted as object 1, so every other object moves up by one and
// the Root, Parent and Kids references are rewritten to match. After loading, Linearized() is true
// and that dictionary is left with no keys.
TEST(DocumentLoad, LinearizationDictionaryIsEmptied) {
  PdfParts p = TwoPages();
  p.objects.insert(p.objects.begin(), "<< /Linearized 1 /L 1000 >>");
  p.objects[1] = "<< /Type /Catalog /Pages 3 0 R >>";
  p.objects[2] = "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>";
  p.objects[3] = "<< /Type /Page /Parent 3 0 R >>";
  p.objects[4] = "<< /Type /Page /Parent 3 0 R >>";
  p.trailer = "<< /Size {size} /Root 2 0 R >>";
  TPDFDocument doc(TPDFPageTree::Create);
  ASSERT_EQ(doc.LoadFromString(BuildPdf(p), u""), kPDFLoadSuccess);
  EXPECT_TRUE(doc.Linearized());
  EXPECT_EQ(doc.FindObj(1, 0)->GetObj()->AsDictionaryObj()->Count(), 0);
}

// The trailer has no /ID, so GetID builds one from two equal 16-byte strings; a second call
// returns the same array, not a new one.
TEST(DocumentLoad, IdIsMadeWhenMissingAndKeptOtherwise) {
  TPDFDocument doc(TPDFPageTree::Create);
  ASSERT_EQ(doc.LoadFromString(BuildPdf(TwoPages()), u""), kPDFLoadSuccess);
  TPDFArray* id = doc.GetID();
  ASSERT_NE(id, nullptr);
  ASSERT_EQ(id->Count(), 2);
  EXPECT_EQ(id->GetItem(0)->AsStringObj()->AsString().size(), 16u);
  EXPECT_EQ(id->GetItem(0)->AsStringObj()->AsString(), id->GetItem(1)->AsStringObj()->AsString());
  EXPECT_EQ(doc.GetID(), id);
}

std::string ReadFixture(const std::string& name) {
  // If the file cannot be opened, the result is an empty string, which the ASSERT_FALSE in the
  // caller catches.
  std::ifstream in(std::string(GLEANER_TEST_DATA_DIR) + "/encryption/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct CipherCase {
  const char* file;
  const char16_t* password;
  int code;
};

// Every fixture without a user password opens with the empty password; the three user-password
// files fail with kPDFLoadPasswordFailed for both an empty and a wrong password.
TEST(DocumentLoad, EncryptedFilesSettleTheirPassword) {
  // Recipes: tools/make-encrypted-fixtures.sh. The user password of the
  // *-user-password files is "user", the owner password everywhere "owner".
  const CipherCase cases[] = {
      {"rc4-40.pdf", u"", kPDFLoadSuccess},
      {"rc4-128.pdf", u"", kPDFLoadSuccess},
      {"rc4-128-v4.pdf", u"", kPDFLoadSuccess},
      {"aes-128.pdf", u"", kPDFLoadSuccess},
      {"aes-128-cleartext-metadata.pdf", u"", kPDFLoadSuccess},
      {"aes-128-objstm.pdf", u"", kPDFLoadSuccess},
      {"aes-256-r5.pdf", u"", kPDFLoadSuccess},
      {"aes-256-r6.pdf", u"", kPDFLoadSuccess},
      {"rc4-40-user-password.pdf", u"", kPDFLoadPasswordFailed},
      {"aes-128-user-password.pdf", u"", kPDFLoadPasswordFailed},
      {"aes-256-r6-user-password.pdf", u"", kPDFLoadPasswordFailed},
      {"aes-256-r6-user-password.pdf", u"wrong", kPDFLoadPasswordFailed},
  };
  for (const CipherCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = ReadFixture(c.file);
    ASSERT_FALSE(bytes.empty());
    TPDFDocument doc(TPDFPageTree::Create);
    EXPECT_EQ(doc.LoadFromString(bytes, c.password), c.code);
    if (c.code == kPDFLoadSuccess) {
      EXPECT_GE(doc.PageCount(), 1);
      // A page must be selected after an encrypted load, so the page tree was built from the
      // decrypted objects.
      EXPECT_NE(doc.PageTree()->ThisPage(), nullptr);
    }
  }
}

}  // namespace
