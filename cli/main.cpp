// gleaner: reports a PDF document's page count or extracts its text. The
// result code is the exit status and is also printed as the result line.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "cli/GleanerCommandLine.h"
#include "cli/GleanerPlatform.h"

namespace {

// A long document touches a few hundred megabytes of fresh heap, and with
// small pages every first touch is a page fault: a quarter of the run on
// source3.pdf (1,611 pages). glibc's malloc backs its heap with transparent
// huge pages when its hugetlb tunable is set, but tunables are read only
// when a process starts; so the program starts itself once more with it.
// A caller's own tunables are left alone, and a failed restart just runs on.
// Small files are not worth it: their heap stays small, and the restart and
// the zeroing of whole huge pages made a 100 KB manual a third slower.
constexpr const char* kTunablesVariable = "GLIBC_TUNABLES";
constexpr const char* kLargePages = "glibc.malloc.hugetlb=1";
constexpr off_t kLargePagesFromBytes = 512 * 1024;

void RestartWithLargePages(int argc, char** argv) {
  if (argc < 2 || std::getenv(kTunablesVariable) != nullptr) return;
  struct stat input {};
  if (stat(argv[1], &input) != 0 || input.st_size < kLargePagesFromBytes) return;
  if (setenv(kTunablesVariable, kLargePages, 0) != 0) return;
  execv("/proc/self/exe", argv);
  unsetenv(kTunablesVariable);
}

}  // namespace

int main(int argc, char** argv) {
  RestartWithLargePages(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  TGleanerLinuxPlatform platform;
  TGleanerOutcome outcome;
  try {
    outcome = GleanerRun(args, platform);
  } catch (const std::exception& e) {
    // Unexpected failure: a description, exit code 1, no result line.
    std::fprintf(stderr, "gleaner: %s\n", e.what());
    return 1;
  }
  if (outcome.ResultLine) {
    const std::string line = GleanerResultLine(outcome.Code);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  // The system keeps the low 8 bits; the result line carries the whole code.
  return outcome.Code;
}
