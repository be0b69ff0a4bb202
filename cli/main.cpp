// gleaner: reports a PDF document's page count or extracts its text. The
// result code is the exit status and is also printed as the result line.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/GleanerCommandLine.h"
#include "cli/GleanerPlatform.h"

int main(int argc, char** argv) {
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
