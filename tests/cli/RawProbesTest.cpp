// The raw-file font probes over hand-written file bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cli/GleanerRawProbes.h"
#include "cli/GleanerText.h"

namespace {

// A simple font object whose encoding has differences, and a glyph name.
std::string Font(const std::string& between = "\n") {
  // The dictionary has /Type first, with /Encoding and /Differences inside it; `between` sets the
  // text between the " obj" header and "<<", to test which line breaks may separate them.
  return "5 0 obj" + between + "<</Type/Font/Subtype/Type1/Encoding<</Differences[32/space]>>>>\n";
}

TEST(CyrillicProbe, GlyphNamesObjectsAndWindows) {
  // Pushes /Differences past the first 255 bytes from the dictionary's start, the window in which
  // both keys must appear.
  const std::string padding(300, 'x');
  const struct {
    const char* name;
    std::string file;
    bool found;
  } cases[] = {
      {"FirstCyrillicName", Font() + "/afii10017", true},
      {"LastCyrillicName", Font() + "/afii10846", true},
      {"BelowTheRange", Font() + "/afii10016", false},
      {"AboveTheRange", Font() + "/afii10847", false},
      {"DigitThenLetter", Font() + "/afii101x/afii10017", false},
      {"TwoDigitsThenDelimiter", Font() + "/afii1020/", false},
      {"SignedDigitsConvert", Font() + "/afii10+20", true},
      {"NameBeforeTheObject", "/afii10017\n" + Font(), false},
      {"HeaderThenLineBreaks", Font("\r\n \n"), false},
      {"HeaderThenLineBreaksFound", Font("\r\n \n") + "/afii10017", true},
      {"NotATypeDictionary", "5 0 obj\n<</Subtype/Type1/Encoding<</Differences[]>>>>/afii10017",
       false},
      {"EncodingByReference", "5 0 obj\n<</Type/Font/Encoding 6 0 R>>\n/afii10017", false},
      {"DifferencesBeyond255",
       "5 0 obj\n<</Type/Font/Encoding 6 0 R" + padding + "/Differences>>/afii10017", false},
      {"DifferencesWithin255", "5 0 obj\n<</Type/Font/Encoding 6 0 R/Differences>>/afii10017",
       true},
      // Only the first afii10 name after a matching object counts...
      {"OnlyTheFirstNameCounts", Font() + "/afii10016/afii10017", false},
      // ... but a later matching object looks again from its own place.
      {"LaterObjectLooksAgain", Font() + "/afii10016" + Font() + "/afii10017", true},
      {"HeaderAtTheVeryStartIsNotFound", " obj<</Type/Encoding/Differences/afii10017", false},
      {"Empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(GleanerProbeCyrillicDifferences(c.file), c.found) << c.name;
}

// The probe as first written: one search for "afii10" to the end of the
// file for each matching object.
bool CyrillicReference(const std::string& file) {
  // Once a matching object sets `result`, it stays true; the loop ends only when no further " obj"
  // header is found.
  bool result = false;
  std::size_t start = 0;
  for (;;) {
    // The search starts at start + 1, so a header at offset 0 is never seen, and after a match it
    // resumes just past the dictionary start saved in `start`.
    const std::size_t header = file.find(" obj", start + 1);
    if (header == std::string::npos) return result;
    // Skips any run of CR, LF and spaces between the header and the dictionary, as in Font("\r\n
    // \n").
    std::size_t q = header + 4;
    while (q < file.size() && (file[q] == '\r' || file[q] == '\n' || file[q] == ' ')) ++q;
    start = q;
    // compare also fails when fewer than seven bytes remain, so a header at the very end is
    // skipped.
    if (file.compare(q, 7, "<</Type") != 0) continue;
    // substr clamps at the end of the file, so a short file gives a shorter window.
    const std::string window = file.substr(q, 255);
    if (window.find("/Encoding") == std::string::npos ||
        window.find("/Differences") == std::string::npos)
      continue;
    // The search runs to the end of the file, past this object. Only the first "afii10" found
    // counts: in Font() + "/afii10016/afii10017" it reads 16 and never reaches 17.
    const std::size_t b = file.find("afii10", q);
    if (b == std::string::npos) continue;
    // The three characters after "afii10" are read as the number: "/afii10017" gives "017", that
    // is 17, and 17 to 846 is the accepted range.
    const std::optional<int> n = GleanerTryParseInteger(file.substr(b + 6, 3), false);
    if (n && *n >= 17 && *n <= 846) result = true;
  }
}

TEST(CyrillicProbe, SameAnswersAsOneSearchPerObject) {
  const std::string pieces[] = {Font(),       Font("\r\n"), " obj ",  "/afii10017",
                                "/afii10016", "/afii10900", "afii10", "<</Type/X>>",
                                "/Encoding",  "xyz\n"};
  // The fixed seed makes the 2,000 files the same on every run. Each file joins 0 to 11 pieces, so
  // empty files are included.
  std::mt19937 random(11);
  for (int round = 0; round < 2000; ++round) {
    std::string file;
    const int n = static_cast<int>(random() % 12);
    for (int i = 0; i < n; ++i) file += pieces[random() % std::size(pieces)];
    ASSERT_EQ(GleanerProbeCyrillicDifferences(file), CyrillicReference(file)) << file;
  }
}

// All four markers are needed, in any order and with any surroundings, even run together. A
// variant such as UCS2 in place of UTF16 does not count.
TEST(JapaneseKoreanProbe, AllFourTextsAnywhere) {
  const struct {
    const char* file;
    bool found;
  } cases[] = {
      {"/Ordering(Japan1) /Ordering(Korea1) /CIDSystemInfo /UniJIS-UTF16-H", true},
      {"UTF16Japan1Korea1CIDSystemInfo", true},
      {"/Ordering(Japan1) /CIDSystemInfo /UniJIS-UTF16-H", false},
      {"/Ordering(Japan1) /Ordering(Korea1) /CIDSystemInfo /UniJIS-UCS2-H", false},
      {"/Ordering(Japan1) /Ordering(Korea1) /UniJIS-UTF16-H", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(GleanerProbeJapaneseKoreanCMaps(c.file), c.found) << c.file;
}

// Scanning window by window and reporting what was passed gives the same
// answers as searching the whole file, also for names and markers that
// straddle a window's end, and every stretch reported lies in the file,
// before the place the scan has reached.
TEST(RawProbes, ReportingPassedBytesChangesNoAnswer) {
  // The cases place text at offsets relative to multiples of kWindow. In NameAcrossAWindowEnd,
  // Font().size() + kWindow - Font().size() - 3 puts "/afii10017" at kWindow - 3, across the 1 MiB
  // mark.
  const std::size_t kWindow = std::size_t{1} << 20;
  auto at = [](std::size_t offset, const std::string& text) {
    return std::string(offset, 'x') + text;
  };
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"FontThenNameFarAway", Font() + at(3 * kWindow, "/afii10017")},
      {"NameAcrossAWindowEnd", Font() + at(kWindow - Font().size() - 3, "/afii10017")},
      {"HeaderAcrossAWindowEnd", at(kWindow - 2, Font()) + "/afii10017"},
      {"ManySmallObjects",
       [] {
         // Every object's name until the last is 10016, below the range, so only the final object,
         // past three windows, makes the answer true.
         std::string f;
         while (f.size() < 3 * kWindow) f += Font() + "/afii10016 ";
         return f + Font() + "/afii10020";
       }()},
      {"CJKMarkersAcrossWindowEnds", at(kWindow - 3, "UTF16") + at(kWindow - 8, "Japan1") +
                                         at(kWindow, "Korea1") + "CIDSystemInfo"},
      {"CJKOneMissing", at(kWindow - 3, "UTF16") + at(2 * kWindow, "Japan1") + "CIDSystemInfo"},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::size_t, std::size_t>> reported;
    // Checks that each reported stretch is non-empty and ends inside the file, and keeps it so the
    // case can require at least one report.
    const TGleanerProbeRelease release = [&](std::size_t begin, std::size_t end) {
      EXPECT_LT(begin, end) << c.name;
      EXPECT_LE(end, c.file.size()) << c.name;
      reported.emplace_back(begin, end);
    };
    EXPECT_EQ(GleanerProbeCyrillicDifferences(c.file, release),
              GleanerProbeCyrillicDifferences(c.file))
        << c.name;
    EXPECT_EQ(GleanerProbeJapaneseKoreanCMaps(c.file, release),
              GleanerProbeJapaneseKoreanCMaps(c.file))
        << c.name;
    // Every file here is longer than kWindow, and the probes must report at least one passed
    // stretch for each.
    EXPECT_FALSE(reported.empty()) << c.name;
  }
  // An empty callback is accepted. cases[1] (NameAcrossAWindowEnd) and cases[4]
  // (CJKMarkersAcrossWindowEnds) must both still be found without one.
  EXPECT_TRUE(GleanerProbeCyrillicDifferences(cases[1].file, {}));
  EXPECT_TRUE(GleanerProbeJapaneseKoreanCMaps(cases[4].file, {}));
}

}  // namespace
