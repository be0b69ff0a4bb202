// The hostile set (tests/data/hostile, written by tools/make-hostile.py):
// small files that each describe an enormous amount of work. Every file is
// run in every form by the real gleaner, in a child held by resource limits
// (CPU time, and address space where no sanitizer needs its own), and must
// end with its documented code and a bounded output. Time and memory are
// measured by a script, not here: the limits only keep a regression from
// hanging the test run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr rlim_t kCpuSeconds = 120;
constexpr rlim_t kAddressSpace = rlim_t{3} << 30;
// No form of any file may write more than this: every page is cut at the
// page's limits, and the page walk stops at a reused node.
constexpr off_t kMaxOutputBytes = off_t{64} << 20;

struct Outcome {
  int status = -1;  // exit status, -1 when killed
  std::string line;
};

// Runs gleaner with `args` in `folder`, standard output captured.
Outcome RunGleaner(const std::string& folder, const std::vector<std::string>& args) {
  const std::string outPath = folder + "/stdout";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit cpu{kCpuSeconds, kCpuSeconds};
    ::setrlimit(RLIMIT_CPU, &cpu);
    if (!kSanitized) {
      const rlimit as{kAddressSpace, kAddressSpace};
      ::setrlimit(RLIMIT_AS, &as);
    }
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) ::_exit(127);
    ::dup2(fd, 1);
    std::vector<char*> argv;
    std::string exe = GLEANER_EXE;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  Outcome o;
  int st = 0;
  if (pid < 0 || ::waitpid(pid, &st, 0) != pid) return o;
  if (WIFEXITED(st)) o.status = WEXITSTATUS(st);
  if (FILE* f = std::fopen(outPath.c_str(), "rb")) {
    char buf[256];
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    o.line.assign(buf, n);
    std::fclose(f);
  }
  return o;
}

std::string ResultLine(long long code) {
  std::string digits = std::to_string(code);
  if (digits.size() < 4) digits = std::string(4 - digits.size(), ' ') + digits;
  else digits = " " + digits;
  return "Runtime error" + digits + " at 00474C4E\r\n";
}

struct HostileCase {
  const char* file;
  long long pageCount;  // the stated count, the result of the count form
  int textCode;         // the code of every text form (1: text found)
  // Gigabytes of decoding or tens of millions of operators: minutes per
  // form in an unoptimised sanitizer build, so run in optimised builds only.
  bool heavy = false;
};

// The forms of the text function: lines, records, positions, words, and the
// change hash (always 1).
const std::vector<std::vector<std::string>> kForms = {
    {"1", "0", "1", "./out.txt"},
    {"1", "0", "0", "./out.txt"},
    {"1", "0", "0", "./out.txt", "0", "-", "1"},
    {"1", "0", "0", "./out.txt", "0", "-", "0", "0", "0", "0", "0", "1"},
    {"1", "1", "1", "./out.txt"},
};

const HostileCase kCases[] = {
    {"reused-subtrees.pdf", 1073741824LL, 1},  // 30 levels of [n n]
    {"reused-branches.pdf", 16777216LL, 1},    // two parents per node, 24 levels
    {"same-page-10000.pdf", 10000, 1},         // one page listed 10,000 times
    {"fanned-forms.pdf", 1, 1},                // 2^30 form runs asked for
    {"fanned-annotations.pdf", 1, 1},          // one fanned appearance, 2,000 times
    {"shows-at-one-place.pdf", 1, 1},          // 1,000,000 shows at one spot
    {"long-string.pdf", 1, 1, true},           // one string of 100 MB, inflated
    {"long-hex-string.pdf", 1, 1, true},       // the same as a hex string
    {"zero-pages.pdf", 20, 1, true},           // 20 pages of 256 MiB of zeros
    {"many-operators.pdf", 1, 1, true},        // 60 million tokens
};

// One test per file, so that each has its own time-out.
class HostileFiles : public ::testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    char name[] = "/tmp/gleaner-hostile-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

TEST_P(HostileFiles, EveryFormEndsWithItsCodeAndABoundedOutput) {
  const HostileCase& c = GetParam();
  if (c.heavy && kSanitized) GTEST_SKIP() << "too slow under the sanitizers";
  const std::string pdf = std::string(GLEANER_TEST_DATA_DIR) + "/hostile/" + c.file;
  const Outcome count = RunGleaner(dir_, {pdf});
  EXPECT_EQ(count.line, ResultLine(c.pageCount));
  EXPECT_EQ(count.status, static_cast<int>(c.pageCount & 0xFF));
  for (const std::vector<std::string>& form : kForms) {
    std::string shown;
    for (const std::string& a : form) shown += a + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> args{pdf};
    args.insert(args.end(), form.begin(), form.end());
    const Outcome o = RunGleaner(dir_, args);
    const int code = form[1] == "1" ? 1 : c.textCode;
    EXPECT_EQ(o.status, code);
    EXPECT_EQ(o.line, ResultLine(code));
    struct stat st {};
    ASSERT_EQ(::stat((dir_ + "/out.txt").c_str(), &st), 0);
    EXPECT_LT(st.st_size, kMaxOutputBytes);
  }
}

std::string CaseName(const ::testing::TestParamInfo<HostileCase>& info) {
  std::string name;
  for (const char* p = info.param.file; *p && *p != '.'; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Set, HostileFiles, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
