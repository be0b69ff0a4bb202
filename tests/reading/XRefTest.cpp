// Cross-reference reading: the startxref search, classic tables, streams,
// hybrid files and Prev chains, on small generated files.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "reading/CorvidPDFLibraryDocument.h"
#include "reading/CorvidPDFLibraryXRef.h"
#include "reading/PdfTemplate.h"
#include "reading/XRefFixtures.h"

using pdftest::TPdfTemplate;

namespace {

// Everything a reader reported, in order.
struct TRecorder {
  // One reported entry: O is the object number, N the offset or the entry's second field, G the
  // generation and T the type letter. The tests check 'f' and 'n'.
  struct TItem {
    int32_t O;
    int64_t N;
    int32_t G;
    char T;
  };
  std::vector<TItem> Items;
  // Each trailer dictionary as written out by Output(), so tests compare trailers as text.
  std::vector<std::string> Trailers;
  // Positions passed to the read callback. The loop tests count only the non-negative ones.
  std::vector<int64_t> Reads;

  // Must be called before ReadXRef so that the callbacks see every entry. They capture this, so
  // the recorder must outlive the reading.
  void Wire(TPDFXRefReader& r) {
    r.SetOnXRefItem([this](int32_t O, int64_t N, int32_t G, char T) {
      Items.push_back({O, N, G, T});
    });
    r.SetOnXRefTrailer([this](const TPDFDictionary& t) { Trailers.push_back(t.Output()); });
    r.SetOnXRefRead([this](int64_t p) { Reads.push_back(p); });
  }
};

// ---------------------------------------------------------------------------
// Finding startxref

struct TEndCase {
  const char* Name;
  std::string Tail;  // what follows the table's trailer
};

class FindXRefPosTest : public ::testing::TestWithParam<TEndCase> {};

// The tail varies what follows the table: CRLF line ends, 2000 spaces or NULs after %%EOF, a
// comment after the number, the number on the keyword's line, and an earlier startxref of 1 that
// the last one must override. Each must give the offset of the xref mark.
TEST_P(FindXRefPosTest, FindsTheTableOffset) {
  TPdfTemplate t(pdftest::kTwoObjectBody + std::string("{{@xref}}") + pdftest::kTwoObjectTable +
                 GetParam().Tail);
  const std::string pdf = t.Build();
  TPDFXRefReader reader(pdf);
  EXPECT_EQ(reader.FindXRefPos(), t.Marks().at("xref"));
}

// Cases are named by Name, which gtest requires to hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Tails, FindXRefPosTest,
    ::testing::Values(
        TEndCase{"Plain", "startxref\n{{off:xref}}\n%%EOF\n"},
        TEndCase{"CrLfAfterEof", "startxref\r\n{{off:xref}}\r\n%%EOF\r\n"},
        TEndCase{"PaddingAfterEof", "startxref\n{{off:xref}}\n%%EOF" + std::string(2000, ' ')},
        TEndCase{"NulPaddingAfterEof",
                 "startxref\n{{off:xref}}\n%%EOF\n" + std::string(2000, '\0')},
        TEndCase{"CommentOnNumberLine", "startxref\n{{off:xref}} % the table\n%%EOF\n"},
        TEndCase{"NumberOnKeywordLine", "startxref {{off:xref}}\n%%EOF\n"},
        TEndCase{"EarlierStartxrefIgnored",
                 "startxref\n1\n%%EOF\n% update\nstartxref\n{{off:xref}}\n%%EOF\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Without %%EOF, without the startxref keyword, or with no data at all, FindXRefPos gives 0.
TEST(FindXRefPos, NoEofMarkOrNoKeywordGivesZero) {
  for (const std::string& pdf : {std::string("%PDF-1.4\nstartxref\n123\n"),
                                 std::string("%PDF-1.4\n123\n%%EOF\n"), std::string()}) {
    TPDFXRefReader reader(pdf);
    EXPECT_EQ(reader.FindXRefPos(), 0) << pdf;
  }
}

// ---------------------------------------------------------------------------
// Classic tables

struct TTableCase {
  const char* Name;
  std::string Table;           // from "xref" to the end of the file
  std::vector<int32_t> Found;  // object numbers FindObj must find
  std::vector<int32_t> Missing;
};

class ClassicTableTest : public ::testing::TestWithParam<TTableCase> {};

// Reads the whole chain through the document. Every Found number must resolve to a dictionary with
// no decode error, and every Missing one to null. The single section's trailer must carry no Prev.
TEST_P(ClassicTableTest, ReadsEntries) {
  TPdfTemplate t(pdftest::kTwoObjectBody + GetParam().Table);
  TPDFDocument doc;
  doc.SetSource(t.Build());
  EXPECT_TRUE(doc.ReadCrossReferences());
  for (int32_t n : GetParam().Found) {
    TPDFIndObj* o = doc.FindObj(n, 0);
    ASSERT_NE(o, nullptr) << n;
    ASSERT_NE(o->GetObj(), nullptr);
    EXPECT_FALSE(o->DecodeError()) << n;
    EXPECT_TRUE(o->GetObj()->IsDictionary()) << n;
  }
  for (int32_t n : GetParam().Missing) EXPECT_EQ(doc.FindObj(n, 0), nullptr) << n;
  ASSERT_NE(doc.Trailer(), nullptr);
  EXPECT_EQ(doc.Trailer()->FindIndexByKeyName("Prev"), -1);
}

// Cases vary the layout: entries ending in CRLF or in LF alone, a subsection numbered from 1 whose
// first row is the free head, two subsections, a startxref 5 bytes early or 3 bytes into the
// keyword, and 60 NULs before it. Each must still find objects 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Tables, ClassicTableTest,
    ::testing::Values(
        TTableCase{"TwentyByteEntries",
                   "{{@xref}}xref\n0 3\n0000000000 65535 f\r\n{{off10:o1}} 00000 n\r\n"
                   "{{off10:o2}} 00000 n\r\ntrailer\n<< /Size 3 /Root 1 0 R >>\n"
                   "startxref\n{{off:xref}}\n%%EOF\n",
                   {1, 2},
                   {0, 3}},
        TTableCase{"NineteenByteEntries",
                   "{{@xref}}xref\n0 3\n0000000000 65535 f\n{{off10:o1}} 00000 n\n"
                   "{{off10:o2}} 00000 n\ntrailer\n<< /Size 3 >>\nstartxref\n{{off:xref}}\n%%EOF\n",
                   {1, 2},
                   {0}},
        TTableCase{
            "SubsectionNumberedFromOne",
            "{{@xref}}xref\n1 3\n0000000000 65535 f\r\n{{off10:o1}} 00000 n\r\n"
            "{{off10:o2}} 00000 n\r\ntrailer\n<< /Size 3 >>\nstartxref\n{{off:xref}}\n%%EOF\n",
            {1, 2},
            {3}},
        TTableCase{"TwoSubsections",
                   "{{@xref}}xref\n0 2\n0000000000 65535 f\r\n{{off10:o1}} 00000 n\r\n"
                   "2 1\n{{off10:o2}} 00000 n\r\ntrailer\n<< /Size 3 >>\nstartxref\n{{off:xref}}\n"
                   "%%EOF\n",
                   {1, 2},
                   {}},
        TTableCase{"OffsetFiveBytesBeforeKeyword",
                   "{{@xref}}xref\n0 3\n0000000000 65535 f\r\n{{off10:o1}} 00000 n\r\n"
                   "{{off10:o2}} 00000 n\r\ntrailer\n<< /Size 3 >>\nstartxref\n{{off:xref-5}}\n"
                   "%%EOF\n",
                   {1, 2},
                   {}},
        TTableCase{"OffsetThreeBytesIntoKeyword",
                   "{{@xref}}xref\n0 3\n0000000000 65535 f\r\n{{off10:o1}} 00000 n\r\n"
                   "{{off10:o2}} 00000 n\r\ntrailer\n<< /Size 3 >>\nstartxref\n{{off:xref+3}}\n"
                   "%%EOF\n",
                   {1, 2},
                   {}},
        TTableCase{"NulPaddingBeforeKeyword",
                   "{{@xref}}" + std::string(60, '\0') +
                       "xref\n0 3\n0000000000 65535 f\r\n{{off10:o1}} 00000 n\r\n"
                       "{{off10:o2}} 00000 n\r\ntrailer\n<< /Size 3 >>\nstartxref\n{{off:xref}}\n"
                       "%%EOF\n",
                   {1, 2},
                   {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A subsection "1 4" whose first row is the 65535 free head is read as if it started at 0. The
// four items come out numbered 0 to 3, item 1 carries o1's offset, and the types stay f then n.
TEST(ClassicTable, SubsectionFromOneIsRenumberedFromZero) {
  TPdfTemplate t(
      pdftest::kTwoObjectBody +
      std::string("{{@xref}}xref\n1 4\n0000000000 65535 f\r\n{{off10:o1}} 00000 n\r\n"
                  "{{off10:o2}} 00000 n\r\n0000000000 00000 f\r\ntrailer\n<< /Size 4 >>\n"
                  "startxref\n{{off:xref}}\n%%EOF\n"));
  const std::string pdf = t.Build();
  TPDFXRefReader reader(pdf);
  TRecorder rec;
  rec.Wire(reader);
  ASSERT_TRUE(reader.ReadXRef(reader.FindXRefPos()));
  ASSERT_EQ(rec.Items.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rec.Items[i].O, i);
  EXPECT_EQ(rec.Items[1].N, t.Marks().at("o1"));
  EXPECT_EQ(rec.Items[0].T, 'f');
  EXPECT_EQ(rec.Items[1].T, 'n');
}

// Five tails must fail: no xref keyword, a table with no trailer, a trailer keyword followed by no
// dictionary, and startxref values of the largest and smallest 64-bit integers. Failure also
// leaves XRefPos at -1.
TEST(ClassicTable, MissingKeywordOrTrailerFails) {
  for (const std::string& tail :
       {std::string("{{@xref}}nothing here\nstartxref\n{{off:xref}}\n%%EOF\n"),
        std::string("{{@xref}}xref\n0 1\n0000000000 65535 f\r\nstartxref\n{{off:xref}}\n%%EOF\n"),
        std::string("{{@xref}}xref\n0 1\n0000000000 65535 f\r\ntrailer\nnone\nstartxref\n"
                    "{{off:xref}}\n%%EOF\n"),
        "{{@xref}}" + pdftest::kTwoObjectTable + "startxref\n9223372036854775807\n%%EOF\n",
        "{{@xref}}" + pdftest::kTwoObjectTable + "startxref\n-9223372036854775808\n%%EOF\n"}) {
    TPdfTemplate t(pdftest::kTwoObjectBody + tail);
    TPDFDocument doc;
    doc.SetSource(t.Build());
    EXPECT_FALSE(doc.ReadCrossReferences()) << tail;
    EXPECT_EQ(doc.XRefPos(), -1);
  }
}

// Counts and numbers a table may lie about: the reading stays bounded and
// keeps what the file does hold.
TEST(ClassicTable, LyingCountsAndAbsurdNumbersStayBounded) {
  // MaxItems caps how many entries the reader may report for the table, whatever count the table
  // claims.
  struct TCase {
    std::string Table;
    size_t MaxItems;
  };
  // The caps by case are as follows. A count of 999999999 with three rows present allows 40.
  // Numbering from 2147483646 allows 2, since only 2147483646 and 2147483647 fit in an int32. A
  // 20-digit first number allows 0, and offsets past the end allow 3.
  const TCase cases[] = {
      // A count far beyond the bytes of the file.
      {"{{@xref}}xref\n0 999999999\n0000000000 65535 f\r\n{{off10:o1}} 00000 n\r\ntrailer\n"
       "<< /Size 3 >>\nstartxref\n{{off:xref}}\n%%EOF\n",
       40},
      // Numbers that run past the largest object number.
      {"{{@xref}}xref\n2147483646 5\n{{off10:o1}} 00000 n\r\n{{off10:o1}} 00000 n\r\n"
       "{{off10:o1}} 00000 n\r\n{{off10:o1}} 00000 n\r\ntrailer\n<< /Size 3 >>\nstartxref\n"
       "{{off:xref}}\n%%EOF\n",
       2},
      // A first number that does not fit at all ends the table.
      {"{{@xref}}xref\n99999999999999999999 1\n{{off10:o1}} 00000 n\r\ntrailer\n<< /Size 3 >>\n"
       "startxref\n{{off:xref}}\n%%EOF\n",
       0},
      // Entries that point past the end of the file.
      {"{{@xref}}xref\n0 3\n0000000000 65535 f\r\n9999999999 00000 n\r\n0000900000 00000 n\r\n"
       "trailer\n<< /Size 3 >>\nstartxref\n{{off:xref}}\n%%EOF\n",
       3},
  };
  for (const TCase& c : cases) {
    TPdfTemplate t(pdftest::kTwoObjectBody + c.Table);
    const std::string pdf = t.Build();
    TPDFXRefReader reader(pdf);
    TRecorder rec;
    rec.Wire(reader);
    // The result is ignored here; only the number of reported items is checked.
    reader.ReadXRef(reader.FindXRefPos());
    EXPECT_LE(rec.Items.size(), c.MaxItems) << c.Table;
    TPDFDocument doc;
    doc.SetSource(pdf);
    doc.ReadCrossReferences();
    // Every object the document kept must still hold an object. One whose position is 0 or past
    // the file's end must carry a decode error.
    for (int32_t i = 0; i < doc.IndObjCount(); ++i) {
      TPDFIndObj* o = doc.IndObj(i);
      ASSERT_NE(o->GetObj(), nullptr);
      if (o->Position() == 0 || o->Position() > static_cast<int32_t>(pdf.size())) {
        EXPECT_TRUE(o->DecodeError());
      }
    }
  }
}

// A table numbered "2 2" that actually lists objects 1 and 2 is shifted down by one. Object 1 then
// resolves at o1 without a decode error, and object 3 stays absent.
TEST(ClassicTable, OneTooHighTableIsLowered) {
  TPdfTemplate t(pdftest::kTwoObjectBody +
                 std::string("{{@xref}}xref\n2 2\n{{off10:o1}} 00000 n\r\n{{off10:o2}} 00000 n\r\n"
                             "trailer\n<< /Size 3 >>\nstartxref\n{{off:xref}}\n%%EOF\n"));
  TPDFDocument doc;
  doc.SetSource(t.Build());
  ASSERT_TRUE(doc.ReadCrossReferences());
  ASSERT_NE(doc.FindObj(1, 0), nullptr);
  EXPECT_FALSE(doc.FindObj(1, 0)->DecodeError());
  EXPECT_EQ(doc.FindObj(1, 0)->Position(), t.Marks().at("o1"));
  EXPECT_EQ(doc.FindObj(3, 0), nullptr);
}

// The newest trailer reaches the document as it was parsed: its values
// exactly (written out as text, 0.1234567 would come back as 0.1235) and
// its references resolved by the document.
TEST(XRefTrailer, DocumentKeepsTheParsedTrailerInItsStore) {
  // Root fetched with the second argument true must be the same object FindObj gives. The hex
  // string <0D0A> must decode to CR LF and the literal (\r) to a single CR. The escaped
  // parenthesis in Title is unescaped, and Ratio keeps every digit.
  TPdfTemplate t(pdftest::kTwoObjectBody +
                 "{{@xref}}xref\n0 3\n0000000000 65535 f\r\n{{off10:o1}} 00000 n\r\n"
                 "{{off10:o2}} 00000 n\r\ntrailer\n<< /Size 3 /Root 1 0 R /ID [<0D0A> (\\r)] "
                 "/Info << /Ratio 0.1234567 /Title (a\\(b) >> >>\n"
                 "startxref\n{{off:xref}}\n%%EOF\n");
  TPDFDocument doc;
  doc.SetSource(t.Build());
  ASSERT_TRUE(doc.ReadCrossReferences());
  TPDFDictionary* trailer = doc.Trailer();
  ASSERT_NE(trailer, nullptr);
  ASSERT_NE(doc.FindObj(1, 0), nullptr);
  EXPECT_EQ(trailer->FindValueByKeyName("Root", true), doc.FindObj(1, 0)->GetObj());
  TPDFObject* info = trailer->FindValueByKeyName("Info", false);
  ASSERT_TRUE(info != nullptr && info->IsDictionary());
  TPDFObject* ratio = info->AsDictionaryObj()->FindValueByKeyName("Ratio", false);
  ASSERT_TRUE(ratio != nullptr && ratio->IsNumeric());
  EXPECT_EQ(ratio->AsNumericObj()->AsDouble(), 0.1234567);
  EXPECT_EQ(info->AsDictionaryObj()->StringValue("Title"), "a(b");
  TPDFObject* id = trailer->FindValueByKeyName("ID", false);
  ASSERT_TRUE(id != nullptr && id->IsArray());
  EXPECT_EQ(id->AsArrayObj()->GetItem(0)->AsStringObj()->AsString(), "\r\n");
  EXPECT_EQ(id->AsArrayObj()->GetItem(1)->AsStringObj()->AsString(), "\r");
}

// ---------------------------------------------------------------------------
// Chains of sections

TEST(XRefChain, NewestEntryWinsAndFreeEntriesDoNotClaim) {
  // The newest section lists object 2 as free and object 1 anew; the older
  // one (Prev) lists both in use.
  TPdfTemplate t(
      "%PDF-1.4\n{{@old1}}1 0 obj\n<< /V 1 >>\nendobj\n{{@o2}}2 0 obj\n<< /V 2 >>\nendobj\n"
      "{{@xref1}}xref\n0 3\n0000000000 65535 f\r\n{{off10:old1}} 00000 n\r\n"
      "{{off10:o2}} 00000 n\r\ntrailer\n<< /Size 3 /Old true >>\n"
      "{{@new1}}1 0 obj\n<< /V 10 >>\nendobj\n"
      "{{@xref2}}xref\n0 3\n0000000000 65535 f\r\n{{off10:new1}} 00000 n\r\n"
      "0000000000 00001 f\r\ntrailer\n<< /Size 3 /Prev {{off:xref1}} >>\n"
      "startxref\n{{off:xref2}}\n%%EOF\n");
  // Object 1 must come from the newer section. Object 2 keeps its older in-use offset, although
  // the newer section marks it free with generation 1.
  TPDFDocument doc;
  doc.SetSource(t.Build());
  ASSERT_TRUE(doc.ReadCrossReferences());
  ASSERT_NE(doc.FindObj(1, 0), nullptr);
  EXPECT_EQ(doc.FindObj(1, 0)->Position(), t.Marks().at("new1"));
  ASSERT_NE(doc.FindObj(2, 0), nullptr);
  EXPECT_EQ(doc.FindObj(2, 0)->Position(), t.Marks().at("o2"));
  // Only the first (newest) trailer counts.
  ASSERT_NE(doc.Trailer(), nullptr);
  EXPECT_EQ(doc.Trailer()->FindIndexByKeyName("Old"), -1);
  // One position is listed for each of the two sections read.
  EXPECT_EQ(doc.XRefPosList.size(), 2u);
}

// HybridFile lists object 1 in three places, object 2 in two and object 3 once. Each must come
// from the first section holding it, in this order: the newest classic table, then its XRefStm,
// then the Prev table.
TEST(XRefChain, HybridTableWinsOverStreamWhichWinsOverPrev) {
  TPdfTemplate t = pdftest::HybridFile();
  TPDFDocument doc;
  doc.SetSource(t.Build());
  ASSERT_TRUE(doc.ReadCrossReferences());
  const auto& m = t.Marks();
  ASSERT_NE(doc.FindObj(1, 0), nullptr);
  ASSERT_NE(doc.FindObj(2, 0), nullptr);
  ASSERT_NE(doc.FindObj(3, 0), nullptr);
  EXPECT_EQ(doc.FindObj(1, 0)->Position(), m.at("t1"));  // classic table
  EXPECT_EQ(doc.FindObj(2, 0)->Position(), m.at("s2"));  // XRefStm
  EXPECT_EQ(doc.FindObj(3, 0)->Position(), m.at("p3"));  // Prev
  EXPECT_TRUE(doc.HasXRefStream());
}

struct TLoopCase {
  const char* Name;
  std::string Tail;
};

class XRefLoopTest : public ::testing::TestWithParam<TLoopCase> {};

// Any loop through Prev or XRefStm makes ReadXRef report failure. No non-negative start position
// may be reported twice, so a cycle is cut when it first returns to a section.
TEST_P(XRefLoopTest, EndsAsFailure) {
  TPdfTemplate t(pdftest::kTwoObjectBody + GetParam().Tail);
  const std::string pdf = t.Build();
  TPDFXRefReader reader(pdf);
  TRecorder rec;
  rec.Wire(reader);
  EXPECT_FALSE(reader.ReadXRef(reader.FindXRefPos()));
  // Each section is read once, however often the chain comes back to it.
  std::set<int64_t> starts;
  for (int64_t p : rec.Reads) {
    if (p >= 0) {
      EXPECT_TRUE(starts.insert(p).second) << p;
    }
  }
}

// The cases are a section whose Prev is itself, sections a and b pointing at each other, and a
// chain from a through b to c and back to a, where b also names a as its XRefStm.
INSTANTIATE_TEST_SUITE_P(
    Loops, XRefLoopTest,
    ::testing::Values(
        TLoopCase{"SelfPointingPrev",
                  "{{@xref}}xref\n0 2\n0000000000 65535 f\r\n{{off10:o1}} 00000 n\r\ntrailer\n"
                  "<< /Size 3 /Prev {{off:xref}} >>\nstartxref\n{{off:xref}}\n%%EOF\n"},
        TLoopCase{"TwoSectionLoop",
                  "{{@a}}xref\n0 2\n0000000000 65535 f\r\n{{off10:o1}} 00000 n\r\ntrailer\n"
                  "<< /Size 3 /Prev {{off:b}} >>\n{{@b}}xref\n2 1\n{{off10:o2}} 00000 n\r\n"
                  "trailer\n<< /Size 3 /Prev {{off:a}} >>\nstartxref\n{{off:a}}\n%%EOF\n"},
        TLoopCase{"ThreeSectionLoopThroughXRefStm",
                  "{{@a}}xref\n0 2\n0000000000 65535 f\r\n{{off10:o1}} 00000 n\r\ntrailer\n"
                  "<< /Size 3 /Prev {{off:b}} >>\n{{@b}}xref\n2 1\n{{off10:o2}} 00000 n\r\n"
                  "trailer\n<< /Size 3 /XRefStm {{off:a}} /Prev {{off:c}} >>\n"
                  "{{@c}}xref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size 3 /Prev {{off:a}} >>\n"
                  "startxref\n{{off:a}}\n%%EOF\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Each table takes the first trailer behind it, however far: the older
// table has none of its own before the newer one's, which both share, and
// the searches meet where the newer one's began.
TEST(XRefChain, TablesTakeTheFirstTrailerBehindThem) {
  // Each filler is 100000 spaces, so the one trailer lies more than 100000 bytes behind xref2 and
  // more than 300000 behind xref1.
  const std::string filler(100000, ' ');
  TPdfTemplate t(
      "%PDF-1.4\n{{@o1}}1 0 obj\n<< /V 1 >>\nendobj\n"
      "{{@xref1}}xref\n0 2\n0000000000 65535 f\r\n{{off10:o1}} 00000 n\r\n" +
      filler + "{{@o2}}2 0 obj\n<< /V 2 >>\nendobj\n" + filler +
      "{{@xref2}}xref\n2 1\n{{off10:o2}} 00000 n\r\n" + filler +
      "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n{{off:xref2}}\n%%EOF\n");
  const std::string pdf = t.Build();
  // Read alone from either table, a fresh reader reports exactly one trailer, the one holding
  // /Root.
  for (const char* start : {"xref2", "xref1"}) {
    TPDFXRefReader reader(pdf);
    TRecorder rec;
    rec.Wire(reader);
    EXPECT_TRUE(reader.ReadXRef(t.Marks().at(start))) << start;
    ASSERT_EQ(rec.Trailers.size(), 1u) << start;
    EXPECT_NE(rec.Trailers[0].find("/Root 1 0 R"), std::string::npos) << start;
  }
  // One reader, newer table first: the older table's search stops where
  // the newer one's began and takes its trailer.
  TPDFXRefReader reader(pdf);
  TRecorder rec;
  rec.Wire(reader);
  EXPECT_TRUE(reader.ReadXRef(t.Marks().at("xref2")));
  EXPECT_TRUE(reader.ReadXRef(t.Marks().at("xref1")));
  ASSERT_EQ(rec.Trailers.size(), 2u);
  // The second trailer must match the first as text, so the older table took the shared trailer
  // instead of failing.
  EXPECT_EQ(rec.Trailers[1], rec.Trailers[0]);
}

TEST(XRefChain, LongChainOfFailingSectionsReadsEachOnce) {
  // 300 sections, each pointing to the next; the last points nowhere, so
  // every trailer is retried with larger windows.
  std::string body = pdftest::kTwoObjectBody;
  const int n = 300;
  for (int i = 0; i < n; ++i) {
    body += "{{@s" + std::to_string(i) +
            "}}xref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size 3 /Prev ";
    // The last Prev is 7, an offset inside the "%PDF-1.4" line, so the chain ends on a failed
    // read.
    body += i + 1 < n ? "{{off:s" + std::to_string(i + 1) + "}}" : std::string("7");
    body += " >>\n";
  }
  body += "startxref\n{{off:s0}}\n%%EOF\n";
  TPdfTemplate t(body);
  const std::string pdf = t.Build();
  TPDFXRefReader reader(pdf);
  TRecorder rec;
  rec.Wire(reader);
  EXPECT_FALSE(reader.ReadXRef(reader.FindXRefPos()));
  size_t reads = 0;
  for (int64_t p : rec.Reads) reads += p >= 0 ? 1 : 0;
  // There must be 301 non-negative reads, one more than the 300 sections, so retries with larger
  // windows never report a section again.
  EXPECT_EQ(reads, static_cast<size_t>(n + 1));
}

// ---------------------------------------------------------------------------
// Cross-reference streams

TEST(XRefStream, WidthsOneTwoOneWithoutIndexReadSizeEntriesFromZero) {
  // With W [1 2 1], Size 4 and no Index, the rows are numbered 0 to 3 and objects 1 to 3 resolve.
  // The trailer built from the stream's dictionary drops W and Type but keeps Root.
  TPdfTemplate t = pdftest::XRefStreamFile("/W [1 2 1]", {1, 2, 1}, 4, false);
  TPDFDocument doc;
  doc.SetSource(t.Build());
  ASSERT_TRUE(doc.ReadCrossReferences());
  EXPECT_TRUE(doc.HasXRefStream());
  for (int32_t n : {1, 2, 3}) {
    ASSERT_NE(doc.FindObj(n, 0), nullptr) << n;
    EXPECT_FALSE(doc.FindObj(n, 0)->DecodeError()) << n;
  }
  ASSERT_NE(doc.Trailer(), nullptr);
  EXPECT_EQ(doc.Trailer()->FindIndexByKeyName("W"), -1);
  EXPECT_EQ(doc.Trailer()->FindIndexByKeyName("Type"), -1);
  EXPECT_NE(doc.Trailer()->FindIndexByKeyName("Root"), -1);
}

// Wide offsets (W [1 4 2]) behind FlateDecode, with and without PNG Up prediction, must put object
// 2 at o2 and object 3, the stream itself, at xs.
TEST(XRefStream, CompressedAndPredictedStreamsRead) {
  for (bool predict : {false, true}) {
    TPdfTemplate t = pdftest::XRefStreamFile("/W [1 4 2]", {1, 4, 2}, 4, true, predict);
    TPDFDocument doc;
    doc.SetSource(t.Build());
    ASSERT_TRUE(doc.ReadCrossReferences()) << predict;
    ASSERT_NE(doc.FindObj(2, 0), nullptr) << predict;
    EXPECT_EQ(doc.FindObj(2, 0)->Position(), t.Marks().at("o2"));
    ASSERT_NE(doc.FindObj(3, 0), nullptr) << predict;
    EXPECT_EQ(doc.FindObj(3, 0)->Position(), t.Marks().at("xs"));
  }
}

TEST(XRefStream, RowsBeyondTheDataAreNotRead) {
  // Size says 50 rows; the data holds 4.
  TPdfTemplate t = pdftest::XRefStreamFile("/W [1 2 1]", {1, 2, 1}, 50, false);
  const std::string pdf = t.Build();
  TPDFXRefReader reader(pdf);
  TRecorder rec;
  rec.Wire(reader);
  EXPECT_TRUE(reader.ReadXRef(reader.FindXRefPos()));
  // Only the four rows present are reported, not the 50 that Size allows.
  EXPECT_EQ(rec.Items.size(), 4u);
}

// Some writers list the cross-reference stream with its own number where
// its offset belongs; the entry then points at the stream's data. A true
// offset, or another object's entry, is kept as written.
TEST(XRefStream, OwnNumberInPlaceOfTheOffsetBecomesTheDataStart) {
  TPdfTemplate t(
      "%PDF-1.5\n{{@o1}}1 0 obj\n<< /V 1 >>\nendobj\n"
      "{{@xs}}3 0 obj\n<< /Type /XRef /Size 5 /W [1 2 1] /Length {{off:de-ds}} >>\nstream\n"
      "{{@ds}}{{blob:rows}}{{@de}}\nendstream\nendobj\nstartxref\n{{off:xs}}\n%%EOF\n");
  // The rows are: 0 free, 1 listing offset 2, 2 free, 3 listing 3 (the stream's own number), and 4
  // listing 4. Only row 3 may be rewritten, to the offset of the data mark ds.
  t.Blob("rows", [](const pdftest::TMarks&) {
    return pdftest::XRefStreamData({1, 2, 1},
                                   {{0, 0, 255}, {1, 2, 0}, {0, 0, 0}, {1, 3, 0}, {1, 4, 0}});
  });
  const std::string pdf = t.Build();
  TPDFXRefReader reader(pdf);
  TRecorder rec;
  rec.Wire(reader);
  ASSERT_TRUE(reader.ReadXRef(reader.FindXRefPos()));
  ASSERT_EQ(rec.Items.size(), 5u);
  EXPECT_EQ(rec.Items[1].N, 2);  // object 1 listing 2: not its own number
  EXPECT_EQ(rec.Items[3].O, 3);
  EXPECT_EQ(rec.Items[3].N, t.Marks().at("ds"));
  EXPECT_EQ(rec.Items[4].N, 4);  // object 4 is not the stream
}

// With Size -1, the dictionary is exactly the given text. A wrong Type, a missing Type and a
// missing Size must each make ReadXRef fail.
TEST(XRefStream, BadDictionariesFail) {
  for (const std::string& dict :
       {std::string("/Type /XRefX /Size 4 /W [1 2 1]"), std::string("/Size 4 /W [1 2 1]"),
        std::string("/Type /XRef /W [1 2 1]")}) {
    TPdfTemplate t = pdftest::XRefStreamFile(dict, {1, 2, 1}, -1, false);
    const std::string pdf = t.Build();
    TPDFXRefReader reader(pdf);
    EXPECT_FALSE(reader.ReadXRef(reader.FindXRefPos())) << dict;
  }
}

// The widths are all zero, too wide or only two long, and the Index ranges claim 2147483647 rows,
// overflow, go negative or hold a name. The data holds 4 rows of 4 bytes, and no case may report
// more than 16 items.
TEST(XRefStream, OddWidthsReadNothingBeyondTheData) {
  for (const std::string& w :
       {std::string("/W [0 0 0]"), std::string("/W [9 9 9]"), std::string("/W [1 2]"),
        std::string("/W [1 8 8] /Index [0 2147483647]"),
        std::string("/W [1 2 1] /Index [2147483640 100 -5 10 /x 3]")}) {
    // Type and Size come from this text. Size -1 keeps XRefStreamFile from adding either itself.
    TPdfTemplate t = pdftest::XRefStreamFile("/Type /XRef /Size 4 " + w, {1, 2, 1}, -1, false);
    const std::string pdf = t.Build();
    TPDFXRefReader reader(pdf);
    TRecorder rec;
    rec.Wire(reader);
    reader.ReadXRef(reader.FindXRefPos());
    EXPECT_LE(rec.Items.size(), 16u) << w;
  }
}

}  // namespace
