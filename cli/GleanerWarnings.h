// The warnings of a run on standard error: what the engine recovered from
// while reading the document, shown when the environment asks for it.
#pragma once

#include <string>

#include "CorvidPDFLibraryDiagnostics.h"

// True when GLEANER_WARNINGS is set to "1".
bool GleanerWarningsWanted();

// One line per kept warning, "gleaner: page 3: font F2 (12 0 R): ...", and,
// when some were not kept, a last line counting them. Lines end in LF.
std::string GleanerWarningReport(const TPDFDiagnostics& Trail);
