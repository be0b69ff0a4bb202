// The text function's run: checks the document, walks its pages, collects
// the text and writes it (or its change hash) to the output channel.
#pragma once

#include <optional>

#include "cli/GleanerPlatform.h"
#include "cli/GleanerSettings.h"

// Runs the text extraction for `folio`. Returns the result code, or nullopt
// when the run sets none (no output channel: the text goes nowhere). Fails by
// exception on unexpected errors. The caller handles the input file's
// attributes and the busy indicator.
std::optional<int> GleanerRunExtraction(const TFolioSettings& folio, TGleanerPlatform& platform);
