// Real documents from Debian packages (tests/data/real, sources and
// licences in its README): the built program counts the pages of each and
// extracts it in the lines, records and positions forms; the result code
// and a SHA-256 of each output file must equal the committed values in
// tests/data/real/expected.tsv.
//
// After a deliberate change of output, write the values anew with
//   tools/update-real-hashes.sh
// and commit them with the change, giving the reason in the message.
#include <dirent.h>
#include <gtest/gtest.h>
#include <nettle/sha2.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "RunGleaner.h"

namespace {

const std::string kRealDir = std::string(GLEANER_TEST_DATA_DIR) + "/real";
const std::string kExpectedPath = kRealDir + "/expected.tsv";

// How each document is run: the arguments after the input file; "OUT"
// stands for the output file. The count form writes no file.
struct TForm {
  const char* Name;
  std::vector<std::string> Args;
};
const TForm kForms[] = {
    {"count", {}},
    {"lines", {"1", "0", "1", "OUT", "0", "page"}},
    {"records", {"1", "0", "0", "OUT"}},
    {"positions", {"1", "0", "0", "OUT", "0", "-", "1"}},
};

// What one run gave: the code of the result line and the SHA-256 of the
// output file ("-" for none).
struct TOutcome {
  std::string Code;
  std::string Sha256;
  bool operator==(const TOutcome&) const = default;
};

std::string Sha256Hex(const std::string& bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, SHA256_DIGEST_SIZE, digest);
  std::string hex;
  for (const std::uint8_t b : digest) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 0xF];
  }
  return hex;
}

std::vector<std::string> RealDocuments() {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(kRealDir.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".pdf") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The committed values, keyed by file and form.
using TExpected = std::map<std::pair<std::string, std::string>, TOutcome>;
TExpected ReadExpected() {
  TExpected expected;
  std::ifstream in(kExpectedPath);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file, form;
    TOutcome outcome;
    fields >> file >> form >> outcome.Code >> outcome.Sha256;
    expected[{file, form}] = outcome;
  }
  return expected;
}

class RealScratch : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/gleaner-real-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    scratch_ = name;
  }
  void TearDown() override { std::system(("rm -rf '" + scratch_ + "'").c_str()); }

  TOutcome Run(const std::string& file, const TForm& form) {
    const std::string out = scratch_ + "/out.txt";
    std::remove(out.c_str());
    std::vector<std::string> args = {kRealDir + "/" + file};
    for (const std::string& a : form.Args) args.push_back(a == "OUT" ? out : a);
    const TGleanerProcess r = RunGleaner(args, scratch_);
    EXPECT_EQ(r.Err, "") << file << " " << form.Name;
    TOutcome outcome;
    // "Runtime error CODE at 00474C4E": the code is the third field.
    std::istringstream line(r.Out);
    std::string runtime, error;
    line >> runtime >> error >> outcome.Code;
    if (outcome.Code.empty()) outcome.Code = "none(status=" + std::to_string(r.Status) + ")";
    outcome.Sha256 = form.Args.empty() ? "-" : Sha256Hex(ReadWholeFileForTest(out));
    return outcome;
  }

  std::string scratch_;
};

class RealDocument : public RealScratch, public ::testing::WithParamInterface<std::string> {};

TEST_P(RealDocument, CodeAndOutputOfEveryFormAsCommitted) {
  const std::string file = GetParam();
  const TExpected expected = ReadExpected();
  for (const TForm& form : kForms) {
    const TOutcome got = Run(file, form);
    const auto want = expected.find({file, form.Name});
    if (want == expected.end()) {
      ADD_FAILURE() << file << " " << form.Name << ": no committed value in " << kExpectedPath
                    << " (tools/update-real-hashes.sh writes them)";
      continue;
    }
    EXPECT_EQ(got.Code, want->second.Code) << file << " " << form.Name << ": result code";
    EXPECT_EQ(got.Sha256, want->second.Sha256) << file << " " << form.Name << ": output changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Real, RealDocument, ::testing::ValuesIn(RealDocuments()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param.substr(0, info.param.size() - 4);
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(RealDocuments, EveryCommittedValueNamesADocumentAndAForm) {
  const std::vector<std::string> files = RealDocuments();
  ASSERT_GE(files.size(), 15u);
  const TExpected expected = ReadExpected();
  EXPECT_EQ(expected.size(), files.size() * std::size(kForms));
  for (const auto& [key, outcome] : expected) {
    EXPECT_TRUE(std::binary_search(files.begin(), files.end(), key.first)) << key.first;
    EXPECT_TRUE(std::any_of(std::begin(kForms), std::end(kForms), [&](const TForm& f) {
      return key.second == f.Name;
    })) << key.second;
    EXPECT_EQ(outcome.Sha256.size(), key.second == "count" ? 1u : 64u) << key.first;
  }
}

// Not run by default: writes expected.tsv from what the program gives now
// (tools/update-real-hashes.sh runs it).
TEST_F(RealScratch, DISABLED_WriteExpectedValues) {
  std::ostringstream table;
  table << "# file\tform\tresult code\tSHA-256 of the output file (- for none)\n"
        << "# Written by tools/update-real-hashes.sh; see tests/cli/RealDocumentsTest.cpp.\n";
  for (const std::string& file : RealDocuments())
    for (const TForm& form : kForms) {
      const TOutcome got = Run(file, form);
      table << file << '\t' << form.Name << '\t' << got.Code << '\t' << got.Sha256 << '\n';
    }
  std::ofstream(kExpectedPath, std::ios::binary) << table.str();
  std::printf("wrote %s\n", kExpectedPath.c_str());
}

}  // namespace
