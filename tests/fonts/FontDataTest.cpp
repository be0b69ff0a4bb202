// The committed font data (resource 15902 and the generated tables) against
// the data tables they are generated from, when those sources are present
// beside the repository (../shared/data). The expected bytes are rebuilt here
// independently of tools/make_resources.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CorvidPDFLibraryResources.h"
#include "fonts/CorvidPDFLibraryFontConst.h"

namespace {

// Built by string-literal concatenation with the build macro, so the path is fixed at compile time
// and points outside the repository tree.
const std::filesystem::path kDataDir = GLEANER_SOURCE_DIR "/../shared/data";

// The file is opened in binary mode, so a trailing carriage return is stripped by hand; CRLF and
// LF sources then yield identical lines. A missing or unreadable file yields an empty vector
// rather than an error.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The first line is dropped as a header row and blank lines are skipped. Cells are split on tabs
// with getline, so a trailing empty cell after a final tab is not produced, and rows may be
// shorter than the header.
std::vector<std::vector<std::string>> ReadTsv(const std::string& file) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> lines = ReadLines(kDataDir / file);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    std::vector<std::string> cells;
    std::stringstream ss(lines[i]);
    std::string cell;
    while (std::getline(ss, cell, '\t')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

class FontDataSources : public ::testing::Test {
 protected:
  // Only glyphlist.txt is checked; its absence skips every test of this fixture, and the TSV files
  // are assumed to be present when it is.
  void SetUp() override {
    if (!std::filesystem::exists(kDataDir / "glyphlist.txt"))
      GTEST_SKIP() << "data sources not present at " << kDataDir;
  }
};

TEST_F(FontDataSources, GlyphListResourceMatchesGlyphList) {
  std::vector<std::pair<std::string, unsigned>> entries;
  for (const std::string& line : ReadLines(kDataDir / "glyphlist.txt")) {
    if (line.empty() || line[0] == '#') continue;
    // Each data line is "name;XXXX". Only the first four hex digits after the semicolon are read,
    // so an entry listing several code points keeps just the first.
    std::size_t semi = line.find(';');
    ASSERT_NE(semi, std::string::npos) << line;
    entries.emplace_back(line.substr(0, semi), std::stoul(line.substr(semi + 1, 4), nullptr, 16));
  }
  // After sorting, each record is a length byte, the name bytes and a two-byte little-endian
  // value.
  ASSERT_EQ(entries.size(), 4281u);
  std::sort(entries.begin(), entries.end());  // std::string compares bytes
  std::string records;
  std::map<char, std::size_t> firstPos;
  // One three-byte offset for each character from 'A' to 'z', 58 characters including the
  // punctuation between 'Z' and 'a', gives 174 header bytes.
  const std::size_t headerSize = 58 * 3;
  for (const auto& [name, value] : entries) {
    // Because entries are sorted, emplace keeps the first record for each leading character. The
    // stored offset skips the length byte; the very first record starts at 174, so its name starts
    // at 175.
    firstPos.emplace(name[0], headerSize + records.size() + 1);
    records += static_cast<char>(name.size());
    records += name;
    records += static_cast<char>(value & 0xff);
    records += static_cast<char>(value >> 8);
  }
  std::string expected;
  for (char ch = 'A'; ch <= 'z'; ++ch) {
    // Characters with no names, such as the punctuation between 'Z' and 'a', reuse the offset
    // stored for 'a'.
    std::size_t pos = firstPos.count(ch) ? firstPos[ch] : firstPos['a'];
    // Each offset is written as three bytes, least significant first.
    for (int i = 0; i < 3; ++i) expected += static_cast<char>(pos >> (8 * i) & 0xff);
  }
  expected += records;

  std::string actual;
  ASSERT_TRUE(LoadBuiltinResource(15902, actual));
  EXPECT_EQ(actual.size(), 62992u);
  EXPECT_TRUE(actual == expected)
      << "resources/15902_glyphlist.z is stale: run tools/make_resources.py";
  // The accessor must expose exactly the bytes of resource 15902.
  EXPECT_EQ(GlyphListData(), actual);
}

TEST_F(FontDataSources, LatinTableMatchesLatinTsv) {
  auto rows = ReadTsv("latin.tsv");
  auto table = LatinTable();
  ASSERT_EQ(rows.size(), table.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][0], table[i].Name) << i;
    // Columns one to four hold the Std, Mac, Win and Pdf codes in that order, and rows must line
    // up with the table entries by position.
    EXPECT_EQ(std::stoi(rows[i][1]), table[i].Std) << rows[i][0];
    EXPECT_EQ(std::stoi(rows[i][2]), table[i].Mac) << rows[i][0];
    EXPECT_EQ(std::stoi(rows[i][3]), table[i].Win) << rows[i][0];
    EXPECT_EQ(std::stoi(rows[i][4]), table[i].Pdf) << rows[i][0];
  }
}

TEST_F(FontDataSources, ExpertTableMatchesExpertTsv) {
  auto rows = ReadTsv("expert.tsv");
  auto table = ExpertTable();
  ASSERT_EQ(rows.size(), table.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][0], table[i].Name) << i;
    EXPECT_EQ(std::stoi(rows[i][1]), table[i].Code) << rows[i][0];
  }
}

TEST_F(FontDataSources, SymbolTableMatchesSymbolTsv) {
  auto rows = ReadTsv("symbol.tsv");
  auto table = SymbolTable();
  ASSERT_EQ(rows.size(), table.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][0], table[i].Name) << i;
    EXPECT_EQ(std::stoi(rows[i][1]), table[i].Code) << rows[i][0];
    EXPECT_EQ(std::stoul(rows[i][2], nullptr, 16), table[i].Unicode) << rows[i][0];
    EXPECT_EQ(std::stoi(rows[i][3]), table[i].Width) << rows[i][0];
  }
}

TEST_F(FontDataSources, LatinWidthsMatchCore14Tsv) {
  auto rows = ReadTsv("core14-latin-widths.tsv");
  auto latin = LatinTable();
  ASSERT_EQ(rows.size(), latin.size());
  // Column zero is the glyph name, so font number n reads its widths from column n, for fonts 1
  // through 12.
  for (int font = 1; font <= 12; ++font) {
    auto widths = LatinWidths(font);
    ASSERT_EQ(widths.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i][0], latin[i].Name);
      EXPECT_EQ(std::stoi(rows[i][font]), widths[i]) << "font " << font << " " << rows[i][0];
    }
  }
}

TEST_F(FontDataSources, ZapfDingbatsWidthsMatchTsv) {
  std::map<int, int> byCode;
  for (const auto& row : ReadTsv("zapfdingbats-widths.tsv"))
    byCode[std::stoi(row[0])] = std::stoi(row[1]);
  auto widths = ZapfDingbatsWidths();
  // The widths cover codes 32 to 254, which is 254 - 32 + 1 = 223 entries.
  ASSERT_EQ(widths.size(), 223u);
  for (int code = 32; code <= 254; ++code) {
    // Codes the TSV does not list are expected to have width 0.
    int expected = byCode.count(code) ? byCode[code] : 0;
    EXPECT_EQ(widths[code - 32], expected) << code;
  }
}

// Independent of the sources: the resource itself is well formed.
TEST(FontData, GlyphListResourceIsWellFormed) {
  std::string_view data = GlyphListData();
  ASSERT_GE(data.size(), 174u);
  // Parsing starts after the 174-byte offset header and walks record by record.
  std::size_t pos = 174;
  std::string prev;
  int count = 0;
  while (pos < data.size()) {
    std::size_t len = static_cast<unsigned char>(data[pos]);
    ASSERT_GE(len, 1u);
    ASSERT_LE(len, 39u);
    // The whole record, a length byte, the name and two value bytes, must fit before it is read.
    ASSERT_LE(pos + 1 + len + 2, data.size());
    std::string name(data.substr(pos + 1, len));
    // A strict less-than comparison means the names are both sorted and free of duplicates; the
    // first name is compared with an empty string.
    EXPECT_LT(prev, name);
    prev = name;
    pos += 1 + len + 2;
    ++count;
  }
  EXPECT_EQ(count, 4281);
}

}  // namespace
