// TKestrelPDF: handles, the last-error code, the load contract, origin,
// page selection on the blank document and the page-text dispatch.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "CorvidPDFLibrary1211.h"
#include "pages/CorvidPDFLibraryPageTree.h"

namespace {

// Makes a fresh directory under /tmp when built and deletes it with its contents when destroyed.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/gleaner-facade-XXXXXX";
    // mkdtemp writes a unique name over the X's in the local buffer; path_ copies it, as the
    // buffer dies with the constructor.
    path_ = ::mkdtemp(name);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  // The ofstream is a temporary, so it is flushed and closed at the end of the statement, before
  // the path is returned; empty bytes leave an empty file.
  std::string File(const std::string& name, const std::string& bytes) const {
    const std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A new facade holds only the blank document, selected under handle 0x58000000, with no pending
// error and its info entries set.
TEST(Facade, StartsWithTheBlankDocumentSelected) {
  TKestrelPDF pdf;
  EXPECT_EQ(pdf.DocumentCount(), 1);
  EXPECT_EQ(pdf.SelectedDocument(), 0x58000000);
  EXPECT_EQ(pdf.LastErrorCode(), 0);
  EXPECT_EQ(pdf.SelDoc().DecodeMode(), 2);
  EXPECT_EQ(pdf.SelDoc().InfoEntry("Producer"), kKestrelProductBanner);
  EXPECT_EQ(pdf.SelDoc().InfoEntry("Creator"), kKestrelProductBanner);
  const std::string created = pdf.SelDoc().InfoEntry("CreationDate");
  // The creation date depends on the clock, so only its length is compared with a sample in the
  // PDF date form, then its prefix and ModDate.
  ASSERT_EQ(created.size(), std::string("D:20260101120000+01'00'").size()) << created;
  EXPECT_EQ(created.substr(0, 2), "D:");
  EXPECT_EQ(pdf.SelDoc().InfoEntry("ModDate"), created);
}

struct LoadCase {
  const char* name;
  int kind;  // 0 missing, 1 garbage, 2 empty, 3 folder
};

class FacadeLoad : public ::testing::TestWithParam<LoadCase> {};

// Each unusable path fails alike: the load returns 0, code 401 is reported once, and the blank
// document stays the only one, selected, without a source file name.
TEST_P(FacadeLoad, FailedLoadAnswers401OnceAndKeepsTheBlankDocument) {
  TempDir dir;
  std::string path;
  switch (GetParam().kind) {
    case 0:
      path = dir.path() + "/missing.pdf";
      break;
    case 1:
      path = dir.File("junk.pdf", "this is not a PDF file\n");
      break;
    case 2:
      path = dir.File("empty.pdf", "");
      break;
    case 3:
      path = dir.path();
      break;
  }
  TKestrelPDF pdf;
  const std::int32_t blank = pdf.SelectedDocument();
  EXPECT_EQ(pdf.LoadFromFile(path, u""), 0);
  EXPECT_EQ(pdf.LastErrorCode(), 401);
  EXPECT_EQ(pdf.LastErrorCode(), 0);  // read and reset
  EXPECT_EQ(pdf.DocumentCount(), 1);
  EXPECT_EQ(pdf.SelectedDocument(), blank);
  EXPECT_TRUE(pdf.SelDoc().SourceFileName.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, FacadeLoad,
                         ::testing::Values(LoadCase{"Missing", 0}, LoadCase{"NotPDF", 1},
                                           LoadCase{"Empty", 2}, LoadCase{"Folder", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Facade, UnreadableFileAnswers401) {
  // Root is not held back by mode bits, so the open would succeed and prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  TempDir dir;
  const std::string path = dir.File("locked.pdf", "%PDF-1.4\n");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  TKestrelPDF pdf;
  EXPECT_EQ(pdf.LoadFromFile(path, u""), 0);
  EXPECT_EQ(pdf.LastErrorCode(), 401);
}

// Stream loading keeps the file contract; the second load sets 401 again after reading the first
// code cleared it.
TEST(Facade, LoadFromStreamOfNonPDFAnswers401) {
  TKestrelPDF pdf;
  std::istringstream in("garbage");
  EXPECT_EQ(pdf.LoadFromStream(in, u""), 0);
  EXPECT_EQ(pdf.LastErrorCode(), 401);
  std::istringstream empty("");
  EXPECT_EQ(pdf.LoadFromStream(empty, u""), 0);
  EXPECT_EQ(pdf.LastErrorCode(), 401);
}

// Three failed loads, each followed by another call: SetOrigin leaves the 401 pending, while
// DocumentCount and an out-of-range GetPageText each reset it.
TEST(Facade, OperationsClearTheLastErrorExceptSetOrigin) {
  TKestrelPDF pdf;
  pdf.LoadFromFile("/nonexistent/file.pdf", u"");
  EXPECT_EQ(pdf.SetOrigin(1), 1);
  EXPECT_EQ(pdf.LastErrorCode(), 401);  // SetOrigin left it alone

  pdf.LoadFromFile("/nonexistent/file.pdf", u"");
  EXPECT_EQ(pdf.DocumentCount(), 1);
  EXPECT_EQ(pdf.LastErrorCode(), 0);

  pdf.LoadFromFile("/nonexistent/file.pdf", u"");
  EXPECT_TRUE(pdf.GetPageText(9).empty());
  EXPECT_EQ(pdf.LastErrorCode(), 0);
}

// Only a handle this facade has issued selects a document: zero, a negative, the value just below
// the blank's, the next handle not yet issued and the largest int all return 0.
TEST(Facade, HandlesNameOnlyDocumentsOfThisFacade) {
  TKestrelPDF pdf;
  const struct {
    std::int32_t handle;
    int result;
  } cases[] = {{0, 0}, {-1, 0}, {0x57FFFFFF, 0}, {0x58000001, 0}, {0x7FFFFFFF, 0}, {0x58000000, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(pdf.SelectDocument(c.handle), c.result) << std::hex << c.handle;
    EXPECT_EQ(pdf.SelectedDocument(), 0x58000000);
  }
  // Another facade's handle table is its own.
  TKestrelPDF other;
  EXPECT_EQ(other.SelectedDocument(), 0x58000000);
}

// Each case first sets 2 on a new facade, so a stored 0 proves the value was replaced; the call
// returns 1 even when it stores 0 instead.
TEST(Facade, SetOriginStoresZeroForValuesOutsideZeroToThree) {
  const struct {
    int given, stored;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {7, 0}, {-1, 0}, {-2147483647 - 1, 0}};
  for (const auto& c : cases) {
    TKestrelPDF pdf;
    pdf.SetOrigin(2);
    EXPECT_EQ(pdf.SetOrigin(c.given), 1);
    EXPECT_EQ(pdf.SelDoc().Origin, c.stored) << c.given;
  }
}

// With no pages even page 1 is rejected; the document reports no encryption, Decrypt and
// CombineContentStreams return 0, and no call sets an error code.
TEST(Facade, BlankDocumentHasNoPagesAndNoEncryption) {
  TKestrelPDF pdf;
  EXPECT_EQ(pdf.PageCount(), 0);
  const int before = pdf.SelectedPage();
  // Page numbers outside 1..PageCount leave the selection as it was.
  for (int n : {1, -1, 10}) {
    EXPECT_EQ(pdf.SelectPage(n), 0) << n;
    EXPECT_EQ(pdf.SelectedPage(), before);
  }
  EXPECT_EQ(pdf.EncryptionStatus(), 0);
  EXPECT_EQ(pdf.SecurityInfo(1), 2);
  EXPECT_EQ(pdf.Decrypt(), 0);
  EXPECT_EQ(pdf.CombineContentStreams(), 0);
  EXPECT_EQ(pdf.LastErrorCode(), 0);
}

// The loaded tests run options 0 to 8; values on either side, down to the smallest int, give empty
// text and no error.
TEST(Facade, PageTextIsEmptyOutsideTheOptionRange) {
  TKestrelPDF pdf;
  for (int option : {-1, 9, 100, -2147483647 - 1}) {
    EXPECT_TRUE(pdf.GetPageText(option).empty()) << option;
    EXPECT_EQ(pdf.LastErrorCode(), 0);
  }
}

// Defaults: word gap 0.7, scale factors 5 and 8, a zero area, every flag false; a new document
// adds origin 0 and scale 1.
TEST(Facade, ExtractionOptionsDefaults) {
  const TKPLExtractionOptions o;
  EXPECT_DOUBLE_EQ(o.WordGap, 0.7);
  EXPECT_DOUBLE_EQ(o.HorzScaleFactor, 5.0);
  EXPECT_DOUBLE_EQ(o.VertScaleFactor, 8.0);
  EXPECT_DOUBLE_EQ(o.AreaLeft, 0);
  EXPECT_DOUBLE_EQ(o.AreaTop, 0);
  EXPECT_DOUBLE_EQ(o.AreaWidth, 0);
  EXPECT_DOUBLE_EQ(o.AreaHeight, 0);
  const bool flags[] = {
      o.IgnoreFont,         o.IgnoreColor,          o.IgnoreBlocks,          o.SortBlocks,
      o.SplitOnDoubleSpace, o.TrimCharsOutsideArea, o.SpecialMatch,          o.IgnoreRotated,
      o.TrimWhitespace,     o.OutputNonAscii,       o.RemoveUnderscoreLines, o.HasArea,
      o.OutputCMYK,         o.IgnoreDescenders,     o.IgnoreOverlaps,        o.IgnoreDuplicates};
  for (bool f : flags) EXPECT_FALSE(f);
  TPDFDocument doc(TPDFPageTree::Create);
  EXPECT_EQ(doc.Origin, 0);
  EXPECT_DOUBLE_EQ(doc.Scale, 1.0);
  EXPECT_DOUBLE_EQ(doc.TextExtractOptions.WordGap, 0.7);
}

// FunnelSetupFor copies the document's origin, scale and options, then the option adjusts the
// copy: 7 sets the four ignore flags, 4 and 6 set SplitWords, 5 and 6 OutputWidths, 3 and 8 none
// of these.
TEST(Facade, FunnelSetupFollowsTheExtractionOption) {
  TPDFDocument doc(TPDFPageTree::Create);
  doc.Origin = 1;
  doc.Scale = 2.5;
  doc.TextExtractOptions.SortBlocks = true;
  const struct {
    int option;
    bool lineLayout, splitWords, outputWidths;
  } cases[] = {{3, false, false, false}, {4, false, true, false}, {5, false, false, true},
               {6, false, true, true},   {7, true, false, false}, {8, false, false, false}};
  for (const auto& c : cases) {
    const TKestrelPDFFunnelSetup s = TKestrelPDF::FunnelSetupFor(doc, c.option);
    SCOPED_TRACE(c.option);
    EXPECT_EQ(s.Origin, 1);
    EXPECT_DOUBLE_EQ(s.Scale, 2.5);
    EXPECT_TRUE(s.Options.SortBlocks);  // copied from the document
    EXPECT_EQ(s.Options.IgnoreFont, c.lineLayout);
    EXPECT_EQ(s.Options.IgnoreColor, c.lineLayout);
    EXPECT_EQ(s.Options.IgnoreBlocks, c.lineLayout);
    EXPECT_EQ(s.Options.IgnoreDescenders, c.lineLayout);
    EXPECT_EQ(s.SplitWords, c.splitWords);
    EXPECT_EQ(s.OutputWidths, c.outputWidths);
  }
  // The document's own options are never changed by an extraction.
  EXPECT_FALSE(doc.TextExtractOptions.IgnoreFont);
}

// Loading real documents: the sample (three pages) and fixtures of the
// security handler.
std::string Sample() { return std::string(GLEANER_SOURCE_DIR) + "/samples/sample.pdf"; }
std::string Encrypted(const char* name) {
  return std::string(GLEANER_TEST_DATA_DIR) + "/encryption/" + name;
}

// A load appends and selects the document under the next handle: the blank keeps 0x58000000, the
// first load gets 0x58000001, the second 0x58000002.
TEST(FacadeLoaded, LoadedDocumentIsAddedSelectedAndHandled) {
  TKestrelPDF pdf;
  ASSERT_EQ(pdf.LoadFromFile(Sample(), u""), 1);
  EXPECT_EQ(pdf.LastErrorCode(), 0);
  EXPECT_EQ(pdf.DocumentCount(), 2);
  EXPECT_EQ(pdf.SelectedDocument(), 0x58000001);
  EXPECT_EQ(pdf.SelDoc().SourceFileName, Sample());
  EXPECT_EQ(pdf.PageCount(), 3);
  // Back to the blank document and forth again by handle.
  EXPECT_EQ(pdf.SelectDocument(0x58000000), 1);
  EXPECT_EQ(pdf.PageCount(), 0);
  EXPECT_EQ(pdf.SelectDocument(0x58000001), 1);
  EXPECT_EQ(pdf.PageCount(), 3);
  // A second load gets the next handle; handles are never reused.
  ASSERT_EQ(pdf.LoadFromFile(Sample(), u""), 1);
  EXPECT_EQ(pdf.SelectedDocument(), 0x58000002);
  EXPECT_EQ(pdf.DocumentCount(), 3);
  // A failed load leaves the selection where it was.
  EXPECT_EQ(pdf.LoadFromFile("/nonexistent/x.pdf", u""), 0);
  EXPECT_EQ(pdf.SelectedDocument(), 0x58000002);
}

// Page 1 is selected after a load. Rows run in order, so the rejected 0, 4 and -1 are each checked
// against page 2, chosen by the row before.
TEST(FacadeLoaded, SelectPageAcceptsOnlyExistingPages) {
  TKestrelPDF pdf;
  ASSERT_EQ(pdf.LoadFromFile(Sample(), u""), 1);
  EXPECT_EQ(pdf.SelectedPage(), 1);
  const struct {
    int page, result, selected;
  } cases[] = {{2, 1, 2}, {0, 0, 2}, {4, 0, 2}, {-1, 0, 2}, {3, 1, 3}, {1, 1, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(pdf.SelectPage(c.page), c.result) << c.page;
    EXPECT_EQ(pdf.SelectedPage(), c.selected) << c.page;
  }
}

// Every option 0 to 8 on every page: no extraction may leave an error code or move the page
// selection.
TEST(FacadeLoaded, EveryPageTextOptionRunsOnEveryPage) {
  TKestrelPDF pdf;
  ASSERT_EQ(pdf.LoadFromFile(Sample(), u""), 1);
  pdf.SetOrigin(1);
  for (int page = 1; page <= pdf.PageCount(); ++page) {
    ASSERT_EQ(pdf.SelectPage(page), 1);
    pdf.CombineContentStreams();
    for (int option = 0; option <= 8; ++option) {
      pdf.GetPageText(option);
      EXPECT_EQ(pdf.LastErrorCode(), 0) << page << " " << option;
    }
    EXPECT_EQ(pdf.SelectedPage(), page);
  }
}

// A file needing a user password fails with 404 and is not added; one with an empty user password
// loads encrypted until one Decrypt succeeds, and a second returns 0; a plain file reports 0 and
// Decrypt returns 0.
TEST(FacadeLoaded, PasswordAndEncryption) {
  {
    TKestrelPDF pdf;
    EXPECT_EQ(pdf.LoadFromFile(Encrypted("rc4-40-user-password.pdf"), u""), 0);
    EXPECT_EQ(pdf.LastErrorCode(), 404);
    EXPECT_EQ(pdf.LastErrorCode(), 0);
    EXPECT_EQ(pdf.DocumentCount(), 1);
  }
  {
    // Encrypted with an empty user password: opens, can be decrypted.
    TKestrelPDF pdf;
    ASSERT_EQ(pdf.LoadFromFile(Encrypted("rc4-40.pdf"), u""), 1);
    EXPECT_EQ(pdf.EncryptionStatus(), 1);
    EXPECT_EQ(pdf.SecurityInfo(1), 2);
    EXPECT_EQ(pdf.Decrypt(), 1);
    EXPECT_EQ(pdf.EncryptionStatus(), 0);
    EXPECT_EQ(pdf.Decrypt(), 0);
  }
  {
    TKestrelPDF pdf;
    ASSERT_EQ(pdf.LoadFromFile(Encrypted("plain.pdf"), u""), 1);
    EXPECT_EQ(pdf.EncryptionStatus(), 0);
    EXPECT_EQ(pdf.SecurityInfo(1), 2);
    EXPECT_EQ(pdf.Decrypt(), 0);
  }
}

}  // namespace

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every page's laid-out text; with release, the file's memory is given back
// before each page, so the page reads what it needs from the file again.
std::vector<std::u16string> AllPageTexts(TKestrelPDF& pdf, bool release) {
  std::vector<std::u16string> texts;
  for (int page = 1; page <= pdf.PageCount(); ++page) {
    // Given back before the page is selected, so the page's text must be read from the file again.
    if (release) pdf.ReleaseSourceFileBytes(pdf.SourceFileBytes());
    pdf.SelectPage(page);
    pdf.CombineContentStreams();
    texts.push_back(pdf.GetPageText(7));
  }
  return texts;
}

// File bytes that record what they are told to give back.
class RecordingBytes : public TPDFSourceBytes {
 public:
  explicit RecordingBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string_view Bytes() const override { return bytes_; }
  // Only records the stretch; bytes_ is untouched, so recorded views stay readable while this
  // object lives.
  void Release(std::string_view part) const override { released_.push_back(part); }
  std::vector<std::string_view>& released() const { return released_; }

 private:
  std::string bytes_;
  mutable std::vector<std::string_view> released_;
};

}  // namespace

// A loaded file is held as it was read, junk before the header included;
// its streams borrow their data from it instead of copying, and the text
// is the same when its memory is given back between pages.
TEST(FacadeLoaded, FileBytesAreHeldOnceAndMayBeGivenBack) {
  TempDir dir;
  const std::string sample = FileBytes(Sample());
  // The second pass puts junk before the header; SourceFileBytes must still return the file
  // exactly, junk included.
  for (const std::string& bytes : {sample, "junk before the header\n" + sample}) {
    const std::string path = dir.File("held.pdf", bytes);
    TKestrelPDF pdf;
    ASSERT_EQ(pdf.LoadFromFile(path, u""), 1);
    EXPECT_EQ(pdf.SourceFileBytes(), bytes);
    const std::vector<std::u16string> texts = AllPageTexts(pdf, false);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[0].find(u"Gleaner sample document"), std::u16string::npos);
    // Every stream read from the file points into the held bytes.
    const std::string_view held = pdf.SourceFileBytes();
    int streams = 0;
    const TPDFStructure& store = pdf.SelDoc().Structure();
    for (std::int32_t i = 0; i < store.ObjectCount(); ++i) {
      TPDFObject* o = store.Objects[static_cast<std::size_t>(i)].get();
      // Empty slots, non-streams and streams with deferred data are skipped; the rest must view
      // the held bytes.
      if (!o || !o->IsStream() || o->AsStreamObj()->HasDeferredData()) continue;
      const std::string_view data = o->AsStreamObj()->Stream();
      if (data.empty()) continue;
      ++streams;
      // Both ends inside held: the stream borrows the file's bytes rather than a copy.
      EXPECT_GE(data.data(), held.data());
      EXPECT_LE(data.data() + data.size(), held.data() + held.size());
    }
    EXPECT_GT(streams, 0);

    // A fresh facade, so the release pass reads pages never read before; its texts must match.
    TKestrelPDF again;
    ASSERT_EQ(again.LoadFromFile(path, u""), 1);
    EXPECT_EQ(AllPageTexts(again, true), texts);
  }
}

// A stream decoded from the file tells the bytes' holder the stretch it
// used, inside the file; decoding it again reads the same data.
TEST(FacadeLoaded, DecodedStreamsGiveTheirFileBytesBack) {
  TPDFDocument doc(TPDFPageTree::Create);
  auto bytes = std::make_unique<RecordingBytes>(FileBytes(Sample()));
  // Taken before the pointer moves into the document, so the recorded releases stay reachable
  // afterwards.
  const RecordingBytes& holder = *bytes;
  ASSERT_EQ(doc.LoadFromSource(std::move(bytes), u""), kPDFLoadSuccess);
  doc.SetPage(1);
  TPDFObject* contents = doc.PageTree()->ThisPage()->FindValueByKeyName("Contents", true);
  TPDFArray* parts = contents ? contents->AsArrayObj() : nullptr;
  // Contents is either one stream or an array; for an array the first element is dereferenced,
  // else contents is used.
  TPDFObject* first = parts ? parts->GetItem(0)->Deref() : contents;
  ASSERT_TRUE(first && first->IsStream());
  TPDFStream* stream = first->AsStreamObj();
  holder.released().clear();
  const std::string decoded = stream->GetDecodedStream();
  // One release, covering exactly the stream's raw bytes: same start, same length.
  ASSERT_EQ(holder.released().size(), 1u);
  EXPECT_EQ(holder.released()[0].data(), stream->Stream().data());
  EXPECT_EQ(holder.released()[0].size(), stream->Stream().size());
  // Decoding again after the bytes were given back gives the same text.
  EXPECT_EQ(stream->GetDecodedStream(), decoded);
}
