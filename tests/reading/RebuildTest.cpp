/*
 * Tests TKPLRawAnalyser, which scans raw bytes for "number generation obj" headers and the text of
 * the last trailer dictionary. Each case in a table is loaded into a fresh analyser and checked
 * header by header, by index, and then its trailer is checked. Further tests cover indexes out of
 * range, a second LoadFromStream replacing the first results, and a dense input whose Debug log
 * must stay bounded.
 */
#include <gtest/gtest.h>

#include <string>

#include "reading/CorvidPDFLibraryRebuild.h"

namespace {

// One expected header, where at is the byte offset of the object number. In "plain", "%PDF-1.4\n"
// is 9 bytes, so object 1 sits at 9 and object 12 at 29.
struct Header {
  int32_t num, gen;
  int64_t at;
};

struct ScanCase {
  const char* name;
  std::string input;
  std::vector<Header> headers;
  std::string trailer;
};

// Builds exactly n bytes, so an embedded NUL is kept instead of ending the literal.
std::string Bytes(const char* s, std::size_t n) { return std::string(s, n); }

TEST(RepairScan, FindsHeadersAndTrailer) {
  const ScanCase cases[] = {
      {"plain",
       "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n12 3 obj 5 endobj\ntrailer\n<</Root 1 0 R>>",
       {{1, 0, 9}, {12, 3, 29}},
       "<</Root 1 0 R>>"},
      {"nul and tabs count as gaps",
       Bytes("x\0"
             "7\t\t0\r\nobj",
             11),
       {{7, 0, 2}},
       ""},
      {"number at the very start has no gap before it", "4 0 obj", {}, ""},
      {"no gap before obj", "\n4 0obj", {}, ""},
      {"letters instead of numbers", "\nA 0 obj\n4 B obj", {}, ""},
      {"endobj is not a header", "\n1 0 obj 2 endobj", {{1, 0, 1}}, ""},
      {"window too far back", "\n1" + std::string(60, ' ') + "0 obj", {}, ""},
      {"obj cut at end of file", "\n1 0 ob", {}, ""},
      {"last trailer wins, cut at first >>",
       "trailer <</Size 1>> trailer\n<</Size 2 /Info <</A 1>> >>",
       {},
       "<</Size 2 /Info <</A 1>>"},
      {"trailer without <<", "trailer 5", {}, ""},
      {"trailer without >>", "trailer <</Size 2", {}, ""},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    TKPLRawAnalyser scan;
    scan.LoadFromStream(c.input);
    // ASSERT, so the index loop below never reads past the headers found.
    ASSERT_EQ(scan.ObjectCount(), static_cast<int32_t>(c.headers.size()));
    for (std::size_t i = 0; i < c.headers.size(); ++i) {
      EXPECT_EQ(scan.GetObjNum(i), c.headers[i].num);
      EXPECT_EQ(scan.GetGenNum(i), c.headers[i].gen);
      EXPECT_EQ(scan.GetLocation(i), c.headers[i].at);
    }
    EXPECT_EQ(scan.Trailer(), c.trailer);
  }
}

// Indexes past the end or below zero give 0 from each getter, not an error.
TEST(RepairScan, OutOfRangeIndexGivesZero) {
  TKPLRawAnalyser scan;
  scan.LoadFromStream("\n3 1 obj");
  EXPECT_EQ(scan.GetObjNum(1), 0);
  EXPECT_EQ(scan.GetGenNum(-1), 0);
  EXPECT_EQ(scan.GetLocation(5), 0);
  EXPECT_EQ(scan.GetObjNum(0), 3);
}

TEST(RepairScan, RescanReplacesEarlierResults) {
  TKPLRawAnalyser scan;
  scan.LoadFromStream("\n3 1 obj trailer <<>>");
  scan.LoadFromStream("nothing here");
  EXPECT_EQ(scan.ObjectCount(), 0);
  EXPECT_EQ(scan.Trailer(), "");
}

TEST(RepairScan, DenseHeadersKeepTheLogBounded) {
  std::string input;
  for (int i = 0; i < 200000; ++i) input += "\n1 0 obj";
  TKPLRawAnalyser scan;
  scan.LoadFromStream(input);
  EXPECT_EQ(scan.ObjectCount(), 200000);
  // 200000 headers must all be counted, while Debug() stays at most 1 << 21 bytes (2 MiB).
  EXPECT_LE(scan.Debug().size(), std::size_t{1} << 21);
}

}  // namespace
