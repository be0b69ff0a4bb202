// --help, -h and --version: recognised only as the sole argument, printed on
// standard output with exit status 0; every other command line keeps the
// positional parameters and their help texts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "RunGleaner.h"
#include "cli/GleanerUsage.h"

namespace {

using Args = std::vector<std::string>;

// Matching is exact and whole-argument. Case changes, a single dash, surrounding spaces or
// "=value" make an argument no standard option, and so does any second argument, even an empty
// one.
TEST(StandardOptions, OnlyALoneOptionIsRecognised) {
  // GleanerVersion is checked below to be three dotted numbers, so this line reads like "gleaner
  // 1.2.3" plus a newline.
  const std::string version = std::string("gleaner ") + GleanerVersion() + "\n";
  const struct {
    Args args;
    std::optional<std::string> text;
  } cases[] = {
      {{"--help"}, GleanerUsageText()},
      {{"-h"}, GleanerUsageText()},
      {{"--version"}, version},
      {{}, std::nullopt},
      {{"--help", "1"}, std::nullopt},
      {{"--version", ""}, std::nullopt},
      {{"report.pdf", "--help"}, std::nullopt},
      {{"--HELP"}, std::nullopt},
      {{"-help"}, std::nullopt},
      {{"-V"}, std::nullopt},
      {{" --help"}, std::nullopt},
      {{"--help "}, std::nullopt},
      {{"--version=1"}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Each argument is bracketed so that empty and space-padded ones show in a failure. For
    // example, {"--version", ""} prints "[--version][]".
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(GleanerStandardOption(c.args), c.text) << shown;
  }
}

// regex_match must cover the whole string, so a prefix such as "v" or a suffix such as "-rc"
// fails.
TEST(StandardOptions, VersionIsThreeNumbers) {
  EXPECT_TRUE(std::regex_match(GleanerVersion(), std::regex(R"(\d+\.\d+\.\d+)")))
      << GleanerVersion();
}

TEST(StandardOptions, UsageTextNamesEveryParameterAndResultCodeAndFitsATerminal) {
  const std::string usage = GleanerUsageText();
  // rfind with start position 0 can only match at the beginning, so this is a starts-with check.
  EXPECT_EQ(usage.rfind("Usage: gleaner FILE [Opt", 0), 0u);
  // Each name must stand between spaces; the "[Opt" of the first line does not count for "Opt".
  for (const char* name : {"FILE", "Opt", "hw", "fast", "target", "lspaces", "ptitel", "pos",
                           "page", "clock", "blank", "ende", "wlist"})
    EXPECT_NE(usage.find(std::string(" ") + name + " "), std::string::npos) << name;
  // Entries such as "\n  0 " require a row that starts a line with a two-space indent, not merely
  // the digit somewhere in the text.
  for (const char* code :
       {"\n  page count ", "\n  0 ", "\n  1 ", "\n  9 ", "9001", "9002", "9003", "9004", "9005",
        "9006", "9007", "9013", "9015", "9016", "9021-9027", "00474C4E"})
    EXPECT_NE(usage.find(code), std::string::npos) << code;
  EXPECT_NE(usage.find("gleaner report.pdf 1 0 1 out/report.txt"), std::string::npos);
  // Usage lines end in a bare newline, unlike the runtime-error line checked below, which ends in
  // "\r\n".
  EXPECT_EQ(usage.find('\r'), std::string::npos);
  ASSERT_FALSE(usage.empty());
  EXPECT_EQ(usage.back(), '\n');
  std::istringstream lines(usage);
  // getline drops the newline, so the limit of 80 counts only visible characters.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

// Each run gets its own folder from mkdtemp for RunGleaner's output files. TearDown removes it
// through the shell, with the path single-quoted.
class StandardOptionsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char name[] = "/tmp/gleaner-options-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    scratch_ = name;
  }
  void TearDown() override { std::system(("rm -rf '" + scratch_ + "'").c_str()); }
  std::string scratch_;
};

TEST_F(StandardOptionsRun, ProgramPrintsOnStandardOutputAndExitsWithZero) {
  const struct {
    Args args;
    std::string out;
  } cases[] = {
      {{"--help"}, GleanerUsageText()},
      {{"-h"}, GleanerUsageText()},
      {{"--version"}, std::string("gleaner ") + GleanerVersion() + "\n"},
  };
  for (const auto& c : cases) {
    // RunGleaner unsets GLEANER_WARNINGS, so an empty standard error means nothing failed.
    const TGleanerProcess r = RunGleaner(c.args, scratch_);
    EXPECT_EQ(r.Status, 0) << c.args[0];
    EXPECT_EQ(r.Out, c.out) << c.args[0];
    EXPECT_EQ(r.Err, "") << c.args[0];
  }
}

TEST_F(StandardOptionsRun, BesideOtherArgumentsTheParameterRulesStay) {
  // "-h" as parameter 1 is a file name too short: code 9021 with its help
  // text on standard error; "--help" before a bad Opt is not a number.
  const TGleanerProcess shortName = RunGleaner({"-h", ""}, scratch_);
  // Only the low 8 bits of an exit code survive, so 9021 becomes 9021 - 35 × 256 = 61.
  EXPECT_EQ(shortName.Status, 9021 & 0xFF);
  EXPECT_EQ(shortName.Out, "Runtime error 9021 at 00474C4E\r\n");
  EXPECT_NE(shortName.Err, "");
  // The help text for the bad parameter goes to standard error, but it is not the whole usage
  // text.
  EXPECT_EQ(shortName.Err.find("Usage:"), std::string::npos);

  const TGleanerProcess notANumber = RunGleaner({"--help", "x"}, scratch_);
  EXPECT_EQ(notANumber.Status, 1);
  EXPECT_EQ(notANumber.Out, "");
}

// RunGleaner always sends output to a file, so this child is built by hand. Its standard output is
// /dev/full, where every write fails with ENOSPC, so printing the help must end with status 1
// rather than 0.
TEST_F(StandardOptionsRun, UnwritableStandardOutputIsAFailure) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int full = ::open("/dev/full", O_WRONLY);
    const int null = ::open("/dev/null", O_WRONLY);
    if (full < 0 || null < 0) ::_exit(127);
    ::dup2(full, 1);
    ::dup2(null, 2);
    ::execl(GLEANER_EXE, GLEANER_EXE, "--help", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  // These are asserts, so WEXITSTATUS is read only after a normal exit by the right child.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
