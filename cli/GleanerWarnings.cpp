/*
 * Decides whether the engine's recovered warnings are reported, and formats the kept ones plus a
 * count of dropped ones.
 */
#include "cli/GleanerWarnings.h"

#include <cstdlib>
#include <cstring>

bool GleanerWarningsWanted() {
  const char* value = std::getenv("GLEANER_WARNINGS");
  // Only the exact value "1" enables the report. "true", "01" or an empty value do not.
  return value != nullptr && std::strcmp(value, "1") == 0;
}

std::string GleanerWarningReport(const TPDFDiagnostics& Trail) {
  std::string report;
  for (const TPDFWarning& warning : Trail.Kept()) {
    report += "gleaner: ";
    report += TPDFDiagnostics::Line(warning);
    report += '\n';
  }
  if (const std::size_t dropped = Trail.Dropped(); dropped > 0) {
    report += "gleaner: " + std::to_string(dropped) +
              (dropped == 1 ? " more warning was not kept\n" : " more warnings were not kept\n");
  }
  return report;
}
