// The text function's run in-process, with a scripted engine and a
// recording platform: the check load, the three forms of entries, titles,
// blank collapsing, the time limit, the change hash and the output step.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "OutputBytes.h"
#include "cli/GleanerCommandLine.h"
#include "cli/GleanerExtractionRun.h"
#include "cli/GleanerOutput.h"
#include "cli/GleanerText.h"

namespace {

// A document as the scripted engine shows it.
struct FakeDocument {
  int loadResult = 1;
  int lastError = 0;
  int pageCount = 0;                     // what the document states
  int selectable = -1;                   // pages that can really be selected; -1: all of pageCount
  int security = 2;                      // SecurityInfo(1)
  int encryption = 0;                    // EncryptionStatus before Decrypt
  std::vector<std::u16string> lines;     // GetPageText(7), per page
  std::vector<std::u16string> records;   // GetPageText(3), per page
  std::vector<std::u16string> words;     // GetPageText(4), per page
  std::optional<std::string> fileBytes;  // the file as the engine holds it
  int failingPage = 0;                   // GetPageText of this page throws
};

class FakeEngine : public TFolioEngine {
 public:
  FakeEngine(FakeDocument& doc, std::vector<std::string>& log) : FDoc(doc), FLog(log) {}
  int LoadFromFile(const std::string& name) override {
    FLog.push_back("load " + name);
    return FDoc.loadResult;
  }
  int LastErrorCode() override { return FDoc.lastError; }
  int PageCount() override { return FDoc.pageCount; }
  int SecurityInfo(int item) override { return item == 1 ? FDoc.security : 0; }
  int EncryptionStatus() override { return FEncryption; }
  int Decrypt() override {
    FLog.push_back("decrypt");
    FEncryption = 0;
    return 1;
  }
  int SetOrigin(int origin) override {
    FLog.push_back("origin " + std::to_string(origin));
    return 1;
  }
  int SelectPage(int n) override {
    const int real = FDoc.selectable < 0 ? FDoc.pageCount : FDoc.selectable;
    FLog.push_back("select " + std::to_string(n));
    if (n < 1 || n > real || n > FDoc.pageCount) return 0;
    FPage = n;
    return 1;
  }
  int CombineContentStreams() override { return 0; }
  std::optional<std::string_view> FileBytes() override {
    if (!FDoc.fileBytes) return std::nullopt;
    return *FDoc.fileBytes;
  }
  void ReleaseFileBytes(std::string_view part) override {
    FLog.push_back("release " + std::to_string(part.size()));
  }
  std::u16string GetPageText(int option) override {
    FLog.push_back("text " + std::to_string(FPage) + " " + std::to_string(option));
    if (FPage == FDoc.failingPage) throw std::runtime_error("page cannot be read");
    const auto& pages = option == 7 ? FDoc.lines : option == 3 ? FDoc.records : FDoc.words;
    return FPage >= 1 && FPage <= static_cast<int>(pages.size()) ? pages[FPage - 1] : u"";
  }

 private:
  FakeDocument& FDoc;
  std::vector<std::string>& FLog;
  int FEncryption = FDoc.encryption;
  int FPage = 0;
};

// Settings as the command line fixes them for `args` (without the file
// name, which is "in.pdf").
TFolioSettings Folio(std::vector<std::string> args) {
  args.insert(args.begin(), "in.pdf");
  FakePlatform platform;
  platform.files = {"in.pdf"};
  platform.folders = {"out/"};
  TGleanerSettings s;
  EXPECT_FALSE(GleanerReadParameters(args, platform, s).has_value());
  return GleanerFolioSettings(s, static_cast<int>(args.size()));
}

struct Harness {
  FakeDocument doc;
  FakePlatform platform;
  std::vector<std::string> log;
  int engines = 0;

  Harness() { platform.files = {"in.pdf"}; }
  std::optional<int> Run(const TFolioSettings& folio) {
    return GleanerRunExtraction(folio, platform, [this] {
      ++engines;
      return std::make_unique<FakeEngine>(doc, log);
    });
  }
  TFolioText Extract(const TFolioSettings& folio) {
    FakeEngine engine(doc, log);
    return GleanerExtractPages(folio, platform, engine);
  }
  // The UTF-16 text of the output file out/t.txt, without mark and CR LF.
  std::u16string FileText() { return OutputFileText(platform.written.at("out/t.txt")); }
};

using V = std::vector<std::string>;
using U = std::vector<std::u16string>;

// Record lines as the engine writes them: font, colour, size, four corners, text.
std::u16string Record(const std::u16string& x, const std::u16string& y,
                      const std::u16string& text) {
  return u"\"Helvetica\",#000000,10," + x + u"," + y + u",1,2,3,4,5,6,\"" + text + u"\"\r\n";
}

TEST(CheckLoad, RefusedDocumentsGiveTheirCodes) {
  const std::string cyrillic = "1 0 obj\n<</Type/Font/Encoding<</Differences[1/afii10017]>>>>";
  const std::string cjk = "/UTF16 /Japan1 /Korea1 /CIDSystemInfo";
  const struct {
    const char* name;
    int loadResult, lastError, pages, security;
    std::string bytes;
    std::optional<int> code;
  } cases[] = {
      {"NotPDF", 0, 401, 0, 2, "", 9002},
      {"Password", 0, 404, 0, 2, "", 9003},
      {"FailedWithoutError", 0, 0, 3, 2, "", 9002},
      {"NoPages", 1, 0, 0, 2, "", 9004},
      {"OpenPassword", 1, 0, 3, 3, "", 9003},
      {"Cyrillic", 1, 0, 3, 2, cyrillic, 9015},
      {"JapaneseKorean", 1, 0, 3, 2, cjk, 9016},
      {"BothProbesFirstWins", 1, 0, 3, 2, cyrillic + cjk, 9015},
      {"Accepted", 1, 0, 3, 2, "%PDF-1.4", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.doc.loadResult = c.loadResult;
    h.doc.lastError = c.lastError;
    h.doc.pageCount = c.pages;
    h.doc.security = c.security;
    h.platform.contents["in.pdf"] = c.bytes;
    FakeEngine engine(h.doc, h.log);
    EXPECT_EQ(GleanerCheckDocument(Folio(V{"2", "0"}), h.platform, engine), c.code);
  }
}

// The probes read the bytes the engine loaded when it holds them (the file
// is not read again) and give them back once done; an engine that holds
// none has the file read.
TEST(CheckLoad, ProbesReadTheEnginesBytes) {
  const std::string cyrillic = "1 0 obj\n<</Type/Font/Encoding<</Differences[1/afii10017]>>>>";
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held);
    Harness h;
    h.doc.pageCount = 3;
    if (held) h.doc.fileBytes = cyrillic;
    h.platform.contents["in.pdf"] = held ? std::string("%PDF-1.4") : cyrillic;
    FakeEngine engine(h.doc, h.log);
    EXPECT_EQ(GleanerCheckDocument(Folio(V{"2", "0"}), h.platform, engine), 9015);
    const bool released =
        std::count(h.log.begin(), h.log.end(), "release " + std::to_string(cyrillic.size())) == 1;
    EXPECT_EQ(released, held);
  }
}

TEST(CheckLoad, EncryptedDocumentIsDecryptedAndTheCheckedLoadIsExtracted) {
  Harness h;
  h.doc.pageCount = 1;
  h.doc.encryption = 1;
  h.doc.lines = {u"hello"};
  EXPECT_EQ(h.Run(Folio(V{"2", "0", "1"})), 1);
  EXPECT_EQ(h.engines, 1);
  const std::vector<std::string> expected = {"load in.pdf", "decrypt", "origin 1", "select 1",
                                             "text 1 7"};
  EXPECT_EQ(h.log, expected);
  EXPECT_EQ(h.platform.clipboard, u"hello\r\n \r\n");
}

TEST(LinesForm, TitlesBlankPagesAndPageBeyondTheCount) {
  const struct {
    const char* name;
    V args;
    std::u16string text;
    int code = 1;
  } cases[] = {
      {"AllPagesTitled", V{"1", "0", "1", "out/t.txt", "0", "page"},
       u"\r\npage 1 / 3\r\n\r\nA\r\n \r\n\r\npage 2 / 3\r\n\r\n\r\n \r\n"
       u"\r\npage 3 / 3\r\n\r\nC  c\r\n \r\n"},
      {"SinglePageWithoutCount", V{"1", "0", "1", "out/t.txt", "0", "page", "0", "3"},
       u"\r\npage 3\r\n\r\nC  c\r\n \r\n"},
      {"EmptyPageKeepsItsTitle", V{"1", "0", "1", "out/t.txt", "0", "page", "0", "2"},
       u"\r\npage 2\r\n\r\n\r\n \r\n", 9},
      {"PageBeyondTheCountMeansAll", V{"1", "0", "1", "out/t.txt", "0", "-", "0", "5"},
       u"A\r\n \r\nC  c\r\n \r\n"},
      {"BlanksCollapsedTitleIncluded",
       V{"1", "0", "1", "out/t.txt", "0", "my  page", "0", "0", "0", "1"},
       u"\r\nmy page 1 / 3\r\n\r\nA\r\n \r\n\r\nmy page 2 / 3\r\n\r\n\r\n \r\n"
       u"\r\nmy page 3 / 3\r\n\r\nC c\r\n \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.doc.pageCount = 3;
    h.doc.lines = {u"A", u"", u"C  c"};
    EXPECT_EQ(h.Run(Folio(c.args)), c.code);
    EXPECT_EQ(h.FileText(), c.text);
  }
}

TEST(RecordForm, EntriesAreTheTextFieldsAfterTheTitleEntry) {
  Harness h;
  h.doc.pageCount = 2;
  h.doc.records = {
      // The text holds a comma and a quote; a line without the marks still
      // yields an entry; the final line end yields none.
      Record(u"1", u"2", u"a,\\\"b") + u"no marks here\r\n" + Record(u"1", u"2", u"x") + u"\r\n",
      u"\"F\",#000000,10,1,2,1,2,3,4,5,6,\"  y  \"\r\n"};
  h.doc.words = {Record(u"1", u"2", u"word"), u""};
  const TFolioText text = h.Extract(Folio(V{"2", "0", "0", "-", "0", "page"}));
  const U expected = {u"\r\npage 1 / 2\r\n", u"a,\\\"b", u"o marks her", u"x",
                      u"\r\npage 2 / 2\r\n", u"  y  "};
  EXPECT_EQ(text.Entries, expected);
  EXPECT_TRUE(text.TextFound);

  // wlist asks for one record per word; lspaces trims each entry on output.
  Harness w;
  w.doc = h.doc;
  EXPECT_EQ(w.Extract(Folio(V{"2", "0", "0", "-", "0", "-", "0", "0", "0", "0", "0", "1"})).Entries,
            U{u"word"});
  EXPECT_EQ(h.Run(Folio(V{"2", "0", "0", "-", "1", "-"})), 1);
  EXPECT_EQ(h.platform.clipboard, u"a,\\\"b \r\no marks her \r\nx \r\ny \r\n");
}

TEST(PositionForm, KeysFromTheFirstCornerSortedWithTitlesFirstAndCaseDuplicatesRefused) {
  Harness h;
  h.doc.pageCount = 2;
  h.doc.records = {Record(u"72.75", u"100.5", u"Hello") + Record(u"300", u"50.25", u"top") +
                       Record(u"72.2", u"100.9", u"HELLO") + Record(u"72", u"100", u"hello") +
                       u"\r\n",
                   Record(u"123456.5", u"7", u"wide")};
  const TFolioText text = h.Extract(Folio(V{"2", "0", "0", "-", "0", "page", "1"}));
  const U expected = {
      u"00001;00002\r\n00001;00002; page 1 / 2\r\n00001;00002",
      u"00001;00002;00050;00300\"top",
      u"00001;00002;00100;00072\"Hello",
      u"00002;00002\r\n00002;00002; page 2 / 2\r\n00002;00002",
      u"00002;00002;00007;23456\"wide",
  };
  EXPECT_EQ(text.Entries, expected);
}

// Page keys have five digits: from page 100000 on they start again at
// 00000, so those pages' entries sort among (and are refused as case
// duplicates of) the entries of earlier pages, and are held to the end.
TEST(PositionForm, PagesPastTheLastKeySortAmongEarlierPages) {
  Harness h;
  h.doc.pageCount = 100001;
  h.doc.records.resize(100001);
  h.doc.records[0] = Record(u"1", u"2", u"bbb") + Record(u"1", u"2", u"Same");
  h.doc.records[99999] = Record(u"1", u"2", u"zero");
  h.doc.records[100000] = Record(u"1", u"2", u"aaa") + Record(u"1", u"2", u"same");
  const U expected = {u"00000;00001;00002;00001\"zero", u"00001;00001;00002;00001\"aaa",
                      u"00001;00001;00002;00001\"bbb", u"00001;00001;00002;00001\"Same"};
  EXPECT_EQ(h.Extract(Folio(V{"2", "0", "0", "-", "0", "-", "1"})).Entries, expected);
}

TEST(PositionForm, EntryCutFromTheMarksTheLineHas) {
  const struct {
    std::u16string line;
    std::u16string entry;
  } cases[] = {
      {u"\"F\",#000000,10,72.75,100.5,1,2,3,4,5,6,\"Hi\"", u"00001;00002;00100;00072\"Hi"},
      {u"\"F\",#000000,10,-3.5,7,1,\"a\"b\"", u"00001;00002;00007;000-3\"a\"b"},
      {u"no marks", u"00001;00002;00000;00000\"no mark"},
      {u"#1,2,3,4,text", u"00001;00002;00004;00003\"tex"},
      {u"#1,2", u"00001;00002;00000;00000\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GleanerPositionEntry(c.line, u"00001", u"00002"), c.entry)
        << GleanerUtf16ToUtf8(c.line);
}

TEST(PositionList, SameResultAsOneSortedInsertionPerEntry) {
  // The list as entry-by-entry insertion builds it: a sorted list refusing
  // entries equal to one it holds when case is ignored.
  auto reference = [](const U& entries) {
    U list;
    for (const auto& e : entries) {
      const std::u16string key = GleanerCaseFold(e);
      auto at = std::lower_bound(
          list.begin(), list.end(), key,
          [](const auto& held, const auto& k) { return GleanerCaseFold(held) < k; });
      if (at != list.end() && GleanerCaseFold(*at) == key) continue;
      list.insert(at, e);
    }
    return list;
  };
  std::mt19937 random(7);
  const std::u16string alphabet = u"aAbB;\"\r\n\u00C4\u00E4\u0130i\u03A3\u03C3\u03C2";
  for (int round = 0; round < 200; ++round) {
    U entries;
    const int n = static_cast<int>(random() % 40);
    for (int i = 0; i < n; ++i) {
      std::u16string e;
      const int length = static_cast<int>(random() % 4);
      for (int k = 0; k < length; ++k) e.push_back(alphabet[random() % alphabet.size()]);
      entries.push_back(e);
    }
    TGleanerPositionList list;
    for (const auto& e : entries) list.Add(e);
    ASSERT_EQ(list.Take(), reference(entries)) << round;
  }
}

TEST(Blanks, CollapsedInOnePassAsOneDeletionAtATime) {
  auto reference = [](std::u16string s) {
    for (std::size_t at; (at = s.find(u"  ")) != std::u16string::npos;) s.erase(at, 1);
    return s;
  };
  const std::u16string samples[] = {u"",         u" ",         u"a     b", u"  a  ",
                                    u"\t \t  x", u"a \r\n  b", u"      ",  u"x y"};
  for (const auto& s : samples) EXPECT_EQ(GleanerCollapseBlanks(s), reference(s));
  EXPECT_EQ(GleanerCollapseBlanks(u"five     blanks"), u"five blanks");
}

TEST(TimeLimit, LinesFormDropsThePageDuringWhichItPassedOtherFormsKeepIt) {
  const struct {
    const char* name;
    V args;
    std::size_t entries;
  } cases[] = {
      // Each clock reading is 600 ms after the previous one: page 1 ends at
      // 600 ms (0 s), page 2 at 1200 ms (1 s), page 3 at 1800 ms (1 s),
      // page 4 at 2400 ms (2 s > 1).
      {"Lines", V{"2", "0", "1", "-", "0", "-", "0", "0", "0", "0", "1"}, 3},
      {"Records", V{"2", "0", "0", "-", "0", "-", "0", "0", "0", "0", "1"}, 4},
      {"Positions", V{"2", "0", "0", "-", "0", "-", "1", "0", "0", "0", "1"}, 4},
      {"SinglePageIgnoresIt", V{"2", "0", "0", "-", "0", "-", "0", "6", "0", "0", "1"}, 1},
      {"NoLimit", V{"2", "0", "1", "-", "0", "-", "0", "0", "0", "0", "0"}, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.doc.pageCount = 10;
    h.doc.lines = U(10, u"text");
    h.doc.records = U(10, Record(u"1", u"2", u"text"));
    h.doc.records[5] = Record(u"1", u"2", u"six");
    h.platform.tickStep = 600;
    EXPECT_EQ(h.Extract(Folio(c.args)).Entries.size(), c.entries);
  }
}

// A held file is given back before the first page and then every eighth,
// so a long document's touched file pages never pile up, yet its pages do
// not fault their shared objects in again one by one.
TEST(PageWalk, GivesTheFileBackEveryEighthPage) {
  Harness h;
  h.doc.pageCount = 20;
  h.doc.fileBytes = std::string(4096, 'x');
  h.doc.lines = U(20, u"a");
  h.Extract(Folio(V{"2", "0", "1"}));
  std::vector<int> releasedBefore;
  int selected = 0;
  for (const std::string& entry : h.log) {
    if (entry.rfind("select ", 0) == 0) ++selected;
    if (entry == "release 4096") releasedBefore.push_back(selected + 1);
  }
  EXPECT_EQ(releasedBefore, (std::vector<int>{1, 9, 17}));
}

TEST(PageWalk, StopsAtTheFirstPageThatCannotBeSelected) {
  Harness h;
  h.doc.pageCount = 2000000000;  // a /Count far beyond the three pages the tree holds
  h.doc.selectable = 3;
  h.doc.lines = {u"a", u"b", u"c"};
  const TFolioText text = h.Extract(Folio(V{"2", "0", "1", "-", "0", "page", "0", "0", "1"}));
  const U expected = {u"\r\npage 1 / 2000000000\r\n\r\na\r\n",
                      u"\r\npage 2 / 2000000000\r\n\r\nb\r\n",
                      u"\r\npage 3 / 2000000000\r\n\r\nc\r\n"};
  EXPECT_EQ(text.Entries, expected);
  EXPECT_EQ(std::count(h.log.begin(), h.log.end(), "select 4"), 1);
  EXPECT_EQ(h.log.size(), 1u + 3u * 2u + 1u);  // origin, three pages, the failed selection
  // The progress line reports each page against the stated count.
  EXPECT_EQ(h.platform.progress.size(), 3u);
  EXPECT_EQ(h.platform.progress[2], std::make_pair(3, 2000000000));

  // The hash text holds the stated count after the pages that exist.
  Harness hash;
  hash.doc = h.doc;
  EXPECT_EQ(hash.Extract(Folio(V{"2", "1"})).HashText, "0111" + std::string("2000000000"));
}

TEST(ChangeHash, FileSizeEachPageLengthAndThePageCount) {
  Harness h;
  h.doc.pageCount = 3;
  h.doc.lines = {u"12345", u"", u"\u00E4bcdefg"};
  const TFolioText text =
      h.Extract(Folio(V{"2", "1", "0", "-", "1", "page", "1", "2", "1", "1", "5", "1"}));
  // The fake platform reports size 0; titles, positions and the single page
  // are turned off by the hash.
  EXPECT_EQ(text.HashText,
            "0"
            "5"
            "0"
            "7"
            "3");
  EXPECT_EQ(GleanerChangeHash("10"), u"67AE81ACD95388B4876C74C7725F1A3B");
  EXPECT_EQ(GleanerChangeHash("12345670003"), u"BA512FDCDB884CD9093A1AE042B63C42");
}

TEST(Output, FileAndClipboardWithAndWithoutText) {
  const struct {
    const char* name;
    V args;
    std::vector<std::u16string> lines;
    int code;
    std::optional<std::u16string> file;       // the output file's text
    std::optional<std::u16string> clipboard;  // the clipboard afterwards
  } cases[] = {
      {"FileWithoutText", V{"1", "0", "1", "out/t.txt"}, {u"  ", u"\r\n"}, 9, u"", u"before"},
      {"ClipboardWithoutText", V{"2", "0", "1"}, {u" "}, 9, std::nullopt, u"before"},
      {"HashWithoutText", V{"1", "1", "1", "out/t.txt"}, {u""}, 1, u"", u"before"},
      {"ClipboardText", V{"2", "0", "1"}, {u"x", u" "}, 1, std::nullopt, u"x\r\n \r\n"},
      {"NoChannel", V{"", "0", "1"}, {u"x"}, 0, std::nullopt, u"before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.doc.pageCount = static_cast<int>(c.lines.size());
    h.doc.lines = c.lines;
    h.platform.clipboard = u"before";
    h.platform.written["out/t.txt"] = "an earlier, longer file";
    const std::optional<int> code = h.Run(Folio(c.args));
    if (c.code == 0) {
      EXPECT_FALSE(code.has_value());
    } else {
      EXPECT_EQ(code, c.code);
    }
    if (c.file) {
      if (std::string(c.name) == "HashWithoutText") {
        // "0" (size), "0" (the page's length), "1" (the count).
        EXPECT_EQ(h.FileText(), GleanerChangeHash("001"));
      } else {
        EXPECT_EQ(h.FileText(), *c.file);
      }
    } else {
      EXPECT_EQ(h.platform.written.at("out/t.txt"), "an earlier, longer file");
    }
    EXPECT_EQ(h.platform.clipboard, c.clipboard);
  }
}

// A platform whose file writer notes each piece in the run's log.
class PiecewisePlatform : public FakePlatform {
 public:
  explicit PiecewisePlatform(std::vector<std::string>& log) : FLog(log) {}
  std::string bytes;  // what was appended
  bool committed = false;

  std::unique_ptr<TGleanerFileWriter> BeginFile(const std::string& path) override {
    FLog.push_back("begin " + path);
    struct Writer : TGleanerFileWriter {
      PiecewisePlatform& p;
      explicit Writer(PiecewisePlatform& platform) : p(platform) {}
      void Append(std::string_view piece) override {
        p.FLog.push_back("append");
        p.bytes += piece;
      }
      void Commit() override { p.committed = true; }
    };
    return std::make_unique<Writer>(*this);
  }

 private:
  std::vector<std::string>& FLog;
};

// The output file is handed its bytes as pages complete, in every form (a
// long document's text is never held whole), and they are the bytes of the
// entries the walk collects; a run that fails on the way commits nothing.
TEST(Output, FileWrittenAsPagesComplete) {
  const std::u16string big(200000, u'x');  // 400,000 bytes: more than one piece
  const struct {
    const char* name;
    V args;
  } cases[] = {
      {"Lines", V{"1", "0", "1", "out/t.txt", "0", "page"}},
      {"Records", V{"1", "0", "0", "out/t.txt", "1", "page"}},
      {"Positions", V{"1", "0", "0", "out/t.txt", "0", "page", "1"}},
      {"Words", V{"1", "0", "0", "out/t.txt", "0", "-", "0", "0", "0", "1", "0", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.doc.pageCount = 3;
    h.doc.lines = {big, u"  b  ", u"c"};
    h.doc.records = {Record(u"1", u"2", big) + Record(u"1", u"3", u" B "),
                     Record(u"1", u"2", u"  b  "), Record(u"1", u"2", u"c")};
    h.doc.words = h.doc.records;
    PiecewisePlatform platform(h.log);
    platform.files = {"in.pdf"};
    const TFolioSettings folio = Folio(c.args);
    EXPECT_EQ(GleanerRunExtraction(folio, platform,
                                   [&h] { return std::make_unique<FakeEngine>(h.doc, h.log); }),
              1);
    EXPECT_TRUE(platform.committed);
    const auto at = [&h](const std::string& entry) {
      return std::find(h.log.begin(), h.log.end(), entry) - h.log.begin();
    };
    const int option = folio.Settings.fast == 1 ? 7 : folio.Settings.wlist == 1 ? 4 : 3;
    EXPECT_LT(at("begin out/t.txt"), at("text 1 " + std::to_string(option)));
    EXPECT_LT(at("append"), at("text 2 " + std::to_string(option)));
    Harness collected;
    collected.doc = h.doc;
    EXPECT_EQ(platform.bytes, GleanerOutputFileBytes(collected.Extract(folio).Entries,
                                                     folio.Settings.lspaces == 1));

    Harness failing;
    failing.doc = h.doc;
    failing.doc.failingPage = 3;
    PiecewisePlatform failed(failing.log);
    failed.files = {"in.pdf"};
    EXPECT_THROW(GleanerRunExtraction(folio, failed,
                                      [&failing] {
                                        return std::make_unique<FakeEngine>(failing.doc,
                                                                            failing.log);
                                      }),
                 std::runtime_error);
    EXPECT_FALSE(failed.committed);
  }

  // The change hash is made from its digits as they come: the same file.
  Harness h;
  h.doc.pageCount = 2;
  h.doc.lines = {big, u"b"};
  PiecewisePlatform platform(h.log);
  platform.files = {"in.pdf"};
  EXPECT_EQ(GleanerRunExtraction(Folio(V{"1", "1", "1", "out/t.txt"}), platform,
                                 [&h] { return std::make_unique<FakeEngine>(h.doc, h.log); }),
            1);
  EXPECT_EQ(platform.bytes, GleanerOutputFileBytes(GleanerChangeHash("020000012")));
}

TEST(Output, BlankEntriesSkippedOthersTrimmedWithLspaces) {
  const U entries = {u"  abc  ", u" \t ", u"", u"\r\nd e\r\n"};
  EXPECT_EQ(GleanerOutputText(entries, false), u"  abc   \r\n\r\nd e\r\n \r\n");
  EXPECT_EQ(GleanerOutputText(entries, true), u"abc \r\nd e \r\n");
  EXPECT_EQ(GleanerOutputFileBytes(u"\u00E4\u20AC"),
            std::string("\xFF\xFE\xE4\x00\xAC\x20\r\0\n\0", 10));
  // Straight from the entries: the same bytes as through the text.
  for (const bool trim : {false, true})
    EXPECT_EQ(GleanerOutputFileBytes(entries, trim),
              GleanerOutputFileBytes(GleanerOutputText(entries, trim)));
  EXPECT_EQ(GleanerOutputFileBytes(U{}, false), std::string("\xFF\xFE\r\0\n\0", 6));
}

}  // namespace
