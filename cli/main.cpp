// gleaner: reports a PDF document's page count or extracts its text. The
// result code is the exit status and is also printed as the result line.
#include <malloc.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/GleanerCommandLine.h"
#include "cli/GleanerPlatform.h"
#include "cli/GleanerUsage.h"
#include "cli/GleanerWarnings.h"

namespace {

// A run decodes stream after stream of a few hundred kilobytes and frees
// each soon after. By default glibc maps every block from 128 KB up afresh
// and gives it back on free, until a large free teaches it otherwise, so
// each stream paid its page faults anew. Blocks below 1 MB now come from the
// heap and are reused, and the heap keeps up to 4 MB of free space at its
// top: 5 % less time over the corpus, the same peak memory on the largest
// files (larger thresholds keep more and raise the peak).
constexpr int kHeapBlockThreshold = 1 << 20;
constexpr int kHeapKeptTop = 4 << 20;

void TuneHeap() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, kHeapBlockThreshold);
  mallopt(M_TRIM_THRESHOLD, kHeapKeptTop);
#endif
}

// The trail of what the engine recovered from, on standard error when
// GLEANER_WARNINGS=1 asks for it.
void ReportWarnings(const TPDFDiagnostics& trail) {
  if (!GleanerWarningsWanted()) return;
  const std::string report = GleanerWarningReport(trail);
  std::fwrite(report.data(), 1, report.size(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  TuneHeap();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const std::optional<std::string> text = GleanerStandardOption(args)) {
    // A text that could not be written (a full disk, a closed pipe) is a
    // failure, as for any tool that prints its usage.
    std::fwrite(text->data(), 1, text->size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "gleaner: cannot write to standard output\n");
      return 1;
    }
    return 0;
  }
  TGleanerLinuxPlatform platform;
  TGleanerOutcome outcome;
  TPDFDiagnostics trail;
  TPDFDiagnosticsScope trailScope(&trail);
  try {
    outcome = GleanerRun(args, platform);
  } catch (const std::exception& e) {
    // Unexpected failure: a description, exit code 1, no result line.
    std::fprintf(stderr, "gleaner: %s\n", e.what());
    ReportWarnings(trail);
    return 1;
  }
  if (outcome.ResultLine) {
    const std::string line = GleanerResultLine(outcome.Code);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  ReportWarnings(trail);
  // The system keeps the low 8 bits; the result line carries the whole code.
  return outcome.Code;
}
