// The parts of gleaner-batch that need no process: the JSON string of a
// path and reading a row back, the shard hash, the walk of folders, the
// names of outputs and list entries, and the output file's writer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cli/batch/BatchFile.h"
#include "cli/batch/BatchInputs.h"
#include "cli/batch/BatchJson.h"

namespace {

// Collects what a writer hands on.
class TCollected : public TGleanerFileWriter {
 public:
  explicit TCollected(std::string& into) : FInto(into) {}
  void Append(std::string_view bytes) override { FPending.append(bytes); }
  void Commit() override { FInto = FPending; }

 private:
  std::string& FInto;
  std::string FPending;
};

// Counts the bytes a writer hands on.
class TCounted : public TGleanerFileWriter {
 public:
  explicit TCounted(std::size_t& seen) : FSeen(seen) {}
  void Append(std::string_view bytes) override { FSeen += bytes.size(); }
  void Commit() override {}

 private:
  std::size_t& FSeen;
};

std::string Utf16(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// The pages reach the writer in pieces that may cut a unit, a surrogate
// pair or a CR LF: every cut gives what the whole text gives.
TEST(BatchFileWriter, PiecesCutAnywhereGiveTheWholeTextsBytes) {
  struct Case {
    std::string bytes;
    std::string utf8;
    std::string ascii;
  };
  const std::vector<Case> cases = {
      {Utf16(u"ab\r\ncd\r\n"), "ab\ncd\n", "abcd"},
      {Utf16(u"lone\rcr\r"), "lone\rcr\r", "lonecr"},
      {Utf16(u"\xD83D\xDCC4 \x00E9"), "\xF0\x9F\x93\x84 \xC3\xA9", " "},  // a pair, then two bytes
      {Utf16(u"\xD800x\xDC00\xD83D"), "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD", "x"},  // unpaired
      {Utf16(u"\r\xD83D\xDE00\r"), "\r\xF0\x9F\x98\x80\r", ""},
      {Utf16(u"") , "", ""},
      {std::string("3\r\n", 3), "3\r\n", ""},  // not a text: passed as it is
  };
  for (const Case& c : cases) {
    for (const bool utf8 : {false, true}) {
      for (std::size_t piece = 1; piece <= c.bytes.size() + 1; ++piece) {
        std::string out, ascii;
        std::int64_t written = -1;
        auto writer = BatchFileWriter(std::make_unique<TCollected>(out), utf8, ascii, written);
        for (std::size_t at = 0; at < c.bytes.size(); at += piece)
          writer->Append(std::string_view(c.bytes).substr(at, piece));
        writer->Commit();
        const bool text = c.bytes.rfind("\xFF\xFE", 0) == 0;
        EXPECT_EQ(out, utf8 && text ? c.utf8 : c.bytes) << c.utf8 << " in pieces of " << piece;
        EXPECT_EQ(written, static_cast<std::int64_t>(out.size()));
        EXPECT_EQ(ascii, c.ascii) << c.utf8 << " in pieces of " << piece;
      }
    }
  }
}

// The run hands over its text in pieces of a few hundred kilobytes: each goes
// on before the next comes, not into a second buffer. Only what the next
// piece may complete waits: a byte that does not yet tell a text, half a
// unit, a high surrogate, a CR in UTF-8 mode.
TEST(BatchFileWriter, EachPieceGoesOnAsItComes) {
  struct Case {
    bool utf8;
    std::vector<std::string> pieces;
    std::vector<std::size_t> handedOn;  // bytes the inner writer has after each piece
  };
  const std::string big = Utf16(std::u16string(100000, u'x')).substr(2);
  const std::vector<Case> cases = {
      {false, {Utf16(u"ab"), big, "c"}, {6, 6 + big.size(), 7 + big.size()}},
      {false, {"\xFF", "\xFE", "a"}, {0, 2, 3}},
      {false, {"%PDF"}, {4}},
      {true, {Utf16(u"ab"), big, "c"}, {2, 2 + big.size() / 2, 2 + big.size() / 2}},
      {true, {Utf16(u"a\r"), std::string("\n\0", 2)}, {1, 2}},
      {true, {Utf16(u"a\xD83D"), std::string("\x00\xDE", 2)}, {1, 5}},
  };
  for (const Case& c : cases) {
    std::string out, ascii;
    std::int64_t written = -1;
    std::size_t seen = 0;
    auto writer = BatchFileWriter(std::make_unique<TCounted>(seen), c.utf8, ascii, written);
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      writer->Append(c.pieces[i]);
      EXPECT_EQ(seen, c.handedOn[i]) << "utf8 " << c.utf8 << ", after piece " << i;
    }
  }
}

TEST(BatchJson, StringsEscapeWhatJsonNeedsAndEveryByteThatIsNotUtf8) {
  struct Case {
    std::string bytes;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"a/b.pdf", R"("a/b.pdf")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {std::string("\n\r\t\x01\x1f\x7f", 6), R"("\n\r\t\u0001\u001f\u007f")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84\""},
      {"\xFF\xFE", R"("\udcff\udcfe")"},                  // bytes of no sequence
      {"\xC3", R"("\udcc3")"},                            // a sequence cut short at the end
      {"\xC3(", R"("\udcc3(")"},                          // ... or by a byte that cannot follow
      {"\xC0\xAF", R"("\udcc0\udcaf")"},                  // overlong "/"
      {"\xE0\x80\xAF", R"("\udce0\udc80\udcaf")"},        // overlong, three bytes
      {"\xED\xA0\x80", R"("\udced\udca0\udc80")"},        // an encoded surrogate
      {"\xF4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},  // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BatchJsonString(c.bytes), c.json) << c.json;
    const auto row = BatchParseJsonRow("{\"path\":" + c.json + "}");
    ASSERT_TRUE(row) << c.json;
    EXPECT_EQ(row->at("path").Text, c.bytes) << c.json;
  }
}

TEST(BatchJson, EveryByteStringComesBackFromItsRow) {
  std::srand(7);
  for (int round = 0; round < 500; ++round) {
    std::string bytes;
    const int length = std::rand() % 12;
    for (int i = 0; i < length; ++i) bytes.push_back(static_cast<char>(std::rand() % 256));
    const auto row = BatchParseJsonRow("{\"path\":" + BatchJsonString(bytes) + ",\"size\":3}");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->at("path").Text, bytes);
  }
}

TEST(BatchJson, RowsAreReadWithTheirScalarsAndRefusedWhenIncomplete) {
  const auto row = BatchParseJsonRow(
      R"({"path":"x.pdf","size":12,"mtime":null,"text":true,"lines":["a","b\"]"],)"
      R"("o":{"k":[1,{"z":2}]},"e":"\u00e9\ud83d\udcc4"})");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->at("path").Text, "x.pdf");
  EXPECT_TRUE(row->at("path").IsString);
  EXPECT_EQ(row->at("size").Text, "12");
  EXPECT_FALSE(row->at("size").IsString);
  EXPECT_EQ(row->at("mtime").Text, "null");
  EXPECT_EQ(row->at("text").Text, "true");
  EXPECT_EQ(row->count("lines"), 0u);
  EXPECT_EQ(row->count("o"), 0u);
  EXPECT_EQ(row->at("e").Text, "\xC3\xA9\xF0\x9F\x93\x84");

  for (const char* torn : {"", "{", R"({"path":"x.p)", R"({"path":"x.pdf","size":1)",
                           R"({"path":"x.pdf",)", R"({"path" "x"})", R"({"a":"\q"})",
                           R"({"a":[1,2})", R"({"a":1} x)", R"({"a":"\u12"})"})
    EXPECT_FALSE(BatchParseJsonRow(torn)) << torn;
}

TEST(BatchShard, PathHashIsFnv1a64OfTheBytes) {
  EXPECT_EQ(BatchPathHash(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(BatchPathHash("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(BatchPathHash("foobar"), 0x85944171f73967e8ULL);
  // Every path lands in exactly one shard.
  for (const std::string path : {"a.pdf", "docs/b.pdf", "/x/\xFF.pdf"}) {
    int shards = 0;
    for (std::uint64_t k = 0; k < 5; ++k) shards += BatchInShard(path, k, 5) ? 1 : 0;
    EXPECT_EQ(shards, 1) << path;
    EXPECT_TRUE(BatchInShard(path, 0, 1));
  }
}

TEST(BatchInputs, MirroredNamesStayBelowTheOutputFolder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.pdf", "a.pdf"},
      {"docs/a.pdf", "docs/a.pdf"},
      {"/srv/docs/a.pdf", "srv/docs/a.pdf"},
      {"./docs//./a.pdf", "docs/a.pdf"},
      {"../up/../a.pdf", "__/up/__/a.pdf"},
  };
  for (const auto& [path, mirrored] : cases) EXPECT_EQ(BatchMirroredName(path), mirrored) << path;
}

TEST(BatchInputs, ListsSplitAtLineEndsOrNul) {
  using V = std::vector<std::string>;
  EXPECT_EQ(BatchSplitList("a.pdf\nb c.pdf\n\nd.pdf", false), (V{"a.pdf", "b c.pdf", "d.pdf"}));
  EXPECT_EQ(BatchSplitList(std::string("a\nb.pdf\0c.pdf\0", 14), true), (V{"a\nb.pdf", "c.pdf"}));
  EXPECT_EQ(BatchSplitList("", false), V{});
}

class BatchWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/gleaner-walk-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
  void Touch(const std::string& path) { std::ofstream(root_ + "/" + path) << "x"; }
  void Folder(const std::string& path) { ASSERT_EQ(::mkdir((root_ + "/" + path).c_str(), 0755), 0); }
  std::string root_;
};

TEST_F(BatchWalk, FoldersGivePdfNamesInByteOrderEachFolderOnceAndNotesForTheRest) {
  Folder("in");
  Folder("in/sub");
  Folder("in/sub/deeper");
  Folder("none");
  Touch("in/b.pdf");
  Touch("in/B.PDF");
  Touch("in/a.Pdf");
  Touch("in/notes.txt");
  Touch("in/pdf");
  Touch("in/sub/deeper/c.pdf");
  ASSERT_EQ(::symlink("..", (root_ + "/in/sub/up").c_str()), 0);  // a loop
  ASSERT_EQ(::symlink("sub", (root_ + "/in/twin").c_str()), 0);  // the same folder again
  Folder("locked");
  ::chmod((root_ + "/locked").c_str(), 0);
  const bool root = ::geteuid() == 0;  // root lists any folder

  const std::string in = root_ + "/in";
  const auto inputs = BatchListInputs({in, root_ + "/none", root_ + "/missing.pdf",
                                       root_ + "/locked", root_ + "/in/b.pdf"});
  ::chmod((root_ + "/locked").c_str(), 0755);
  using K = TBatchInput::TKind;
  struct Want {
    K kind;
    std::string path, mirrored;
  };
  std::vector<Want> want = {
      {K::File, in + "/B.PDF", "B.PDF"},
      {K::File, in + "/a.Pdf", "a.Pdf"},
      {K::File, in + "/b.pdf", "b.pdf"},
      {K::File, in + "/sub/deeper/c.pdf", "sub/deeper/c.pdf"},
      {K::Skipped, in + "/sub/up", ""},
      {K::Skipped, in + "/twin", ""},
      {K::NoPDFs, root_ + "/none", ""},
      {K::File, root_ + "/missing.pdf", BatchMirroredName(root_ + "/missing.pdf")},
      {root ? K::NoPDFs : K::Unreadable, root_ + "/locked", ""},
      {K::File, in + "/b.pdf", BatchMirroredName(in + "/b.pdf")},
  };
  ASSERT_EQ(inputs.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(inputs[i].Kind, want[i].kind) << i;
    EXPECT_EQ(inputs[i].Path, want[i].path) << i;
    EXPECT_EQ(inputs[i].Mirrored, want[i].mirrored) << i;
    EXPECT_EQ(inputs[i].Message.empty(), want[i].kind == K::File) << i;
  }
}

}  // namespace
