// The warning report of a run: one "gleaner: " line per kept warning and a
// count of those not kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cli/GleanerWarnings.h"

namespace {

// PDFWarn writes to the trail installed by TPDFDiagnosticsScope. A third argument appears as
// "(offset N)", and after SetPage(3) later warnings carry a "page 3: " prefix.
TEST(WarningReport, OneLinePerWarningThenTheCountNotKept) {
  TPDFDiagnostics trail;
  EXPECT_EQ(GleanerWarningReport(trail), "");
  {
    const TPDFDiagnosticsScope scope(&trail);
    PDFWarn("cross-reference table unusable", 0, 120);
    trail.SetPage(3);
    PDFWarn("font F2 (12 0 R): cannot be analysed", 12);
  }
  EXPECT_EQ(GleanerWarningReport(trail),
            "gleaner: cross-reference table unusable (offset 120)\n"
            "gleaner: page 3: font F2 (12 0 R): cannot be analysed\n");

  const TPDFDiagnosticsScope scope(&trail);
  trail.Clear();
  // The loop writes kMaxKept + 1 warnings; the last kept is w199, so 200 are kept and one is
  // dropped. The count line is singular for one and plural from two.
  for (std::size_t i = 0; i <= TPDFDiagnostics::kMaxKept; ++i) PDFWarn("w" + std::to_string(i));
  std::string report = GleanerWarningReport(trail);
  EXPECT_EQ(report.substr(report.rfind("gleaner: w")),
            "gleaner: w199\ngleaner: 1 more warning was not kept\n");
  PDFWarn("another");
  report = GleanerWarningReport(trail);
  // Searching back from size - 2 skips the final newline, so the substring is just the last line.
  EXPECT_EQ(report.substr(report.rfind('\n', report.size() - 2) + 1),
            "gleaner: 2 more warnings were not kept\n");
}

TEST(WarningReport, WantedOnlyWithTheValueOne) {
  // The value is copied at once, since a later setenv may overwrite the string getenv returned.
  // Restoring it afterwards leaves the environment as other tests found it.
  const char* saved = std::getenv("GLEANER_WARNINGS");
  const std::string keep = saved ? saved : "";
  const struct {
    const char* value;  // nullptr: unset
    bool wanted;
  } cases[] = {{nullptr, false}, {"1", true}, {"0", false}, {"", false}, {"yes", false}};
  for (const auto& c : cases) {
    if (c.value)
      ::setenv("GLEANER_WARNINGS", c.value, 1);
    else
      ::unsetenv("GLEANER_WARNINGS");
    EXPECT_EQ(GleanerWarningsWanted(), c.wanted) << (c.value ? c.value : "unset");
  }
  if (saved)
    ::setenv("GLEANER_WARNINGS", keep.c_str(), 1);
  else
    ::unsetenv("GLEANER_WARNINGS");
}

}  // namespace
