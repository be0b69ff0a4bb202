// Built-in encodings of font programs embedded in real PDF files, against the
// encodings fontTools reads from the same programs
// (tests/data/fonts/encodings-fonttools.txt: "font <file> <kind>", then one
// "code name" line per code the tool names other than .notdef).
//
// Fixtures: Type 1 subsets of CMR8 and CMSY10 (American Mathematical Society
// Computer Modern, from the camlidl-doc manual) and a CFF subset of Nimbus
// Sans (URW++, from the gri-pdf-doc manual); see THIRD_PARTY_NOTICES.md.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "fonts/CorvidPDFLibraryFontConst.h"
#include "fonts/CorvidPDFLibraryType1.h"

namespace {

const std::string kDir = GLEANER_TEST_DATA_DIR "/fonts/";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct ExpectedFont {
  std::string Kind;
  std::map<int, std::string> Names;
};

std::map<std::string, ExpectedFont> ReadExpected() {
  std::map<std::string, ExpectedFont> fonts;
  std::istringstream in(ReadFile(kDir + "encodings-fonttools.txt"));
  std::string line, current;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    if (first == "font") {
      current = second;
      words >> fonts[current].Kind;
    } else if (!first.empty()) {
      fonts[current].Names[std::stoi(first)] = second;
    }
  }
  return fonts;
}

TEST(RealFontPrograms, EncodingsAgreeWithFontTools) {
  auto fonts = ReadExpected();
  ASSERT_EQ(fonts.size(), 3u);
  TPDFCharsetNames standard;
  FillEncodingNames(peStandard, standard);
  for (const auto& [file, expected] : fonts) {
    std::string program = ReadFile(kDir + file);
    ASSERT_FALSE(program.empty()) << file;
    bool isCFF = file.ends_with(".cff");
    TPDFType1Decoder d;
    ASSERT_TRUE(isCFF ? d.LoadFromCFF(program) : d.LoadFromType1(program)) << file;
    for (int code = 0; code < 256; ++code) {
      auto it = expected.Names.find(code);
      std::string want;
      if (it != expected.Names.end())
        want = it->second;
      else if (isCFF)
        want = ".notdef";  // custom encodings name unlisted codes .notdef
      else
        want = standard[code];  // codes a dup/put array omits keep StandardEncoding
      EXPECT_EQ(d.GetEncoding()[code], want) << file << " code " << code;
    }
  }
}

TEST(RealFontPrograms, FontNames) {
  struct Case {
    const char* File;
    const char* Name;
  } cases[] = {{"camlidl-cmr8.t1", "PHCAAA+CMR8"},
               {"camlidl-cmsy10.t1", "NBCAAA+CMSY10"},
               {"gri-helvetica.cff", "Helvetica"}};
  for (const Case& c : cases) {
    std::string program = ReadFile(kDir + c.File);
    TPDFType1Decoder d;
    bool ok =
        std::string(c.File).ends_with(".cff") ? d.LoadFromCFF(program) : d.LoadFromType1(program);
    ASSERT_TRUE(ok) << c.File;
    EXPECT_EQ(d.FontName(), c.Name);
  }
}

// Cut or damaged copies of the real programs never crash, and a program
// that is not accepted sets no names.
TEST(RealFontPrograms, TruncatedAndCorruptedCopies) {
  for (const char* file : {"camlidl-cmr8.t1", "gri-helvetica.cff"}) {
    std::string program = ReadFile(kDir + file);
    bool isCFF = std::string(file).ends_with(".cff");
    for (std::size_t n = 0; n < program.size(); n += 13) {
      TPDFType1Decoder d;
      std::string cut = program.substr(0, n);
      bool ok = isCFF ? d.LoadFromCFF(cut) : d.LoadFromType1(cut);
      if (!ok) {
        for (const auto& name : d.GetEncoding()) ASSERT_EQ(name, "");
      }
    }
    for (std::size_t i = 0; i < program.size(); i += 3) {
      std::string bad = program;
      bad[i] = static_cast<char>(bad[i] ^ 0x5a);
      TPDFType1Decoder d;
      if (isCFF)
        d.LoadFromCFF(bad);
      else
        d.LoadFromType1(bad);
    }
  }
}

}  // namespace
