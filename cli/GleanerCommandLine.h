// The command line: reads and checks the thirteen positional parameters,
// chooses between the page-count function and the text function, runs the
// page-count function, and turns every outcome into a result code.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/GleanerPlatform.h"
#include "cli/GleanerSettings.h"

// A parameter that is not a whole number. Not a documented outcome: it ends
// the run as an unexpected failure (exit code 1, no result line).
class EGleanerParameterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a run ended: the exit code, and whether the result line is written
// (every set result code writes one; a text run without output channel and
// an unexpected failure do not).
struct TGleanerOutcome {
  int Code = 0;
  bool ResultLine = false;
};

// The fixed value printed in the result line, in hexadecimal.
inline constexpr std::uint32_t kResultLineValue = 0x00474C4E;

// The whole run for the arguments (without the program name). Unexpected
// failures propagate as exceptions; the caller reports them.
TGleanerOutcome GleanerRun(const std::vector<std::string>& args, TGleanerPlatform& platform);

// The result line for `code`, ending in CR LF.
std::string GleanerResultLine(int code);

// Converts a parameter to a 32-bit integer: optional sign and decimal
// digits. With `leadingBlanks` blanks before the number are accepted.
// Throws EGleanerParameterError for anything else.
int GleanerParseInteger(const std::string& text, int parameter, bool leadingBlanks);

// Reads the parameters and runs the checks that follow. Returns the outcome
// when a parameter or a check fails (after showing its help text), else
// nullopt with `settings` filled in.
std::optional<TGleanerOutcome> GleanerReadParameters(const std::vector<std::string>& args,
                                                     TGleanerPlatform& platform,
                                                     TGleanerSettings& settings);

// The page-count function (one or two arguments).
TGleanerOutcome GleanerGetPDFPageCount(const TGleanerSettings& settings, int argumentCount,
                                       TGleanerPlatform& platform);
// Its last steps, once the document was loaded: the code from the load's
// error and page count, and the page count written where asked.
TGleanerOutcome GleanerFinishPageCount(const TGleanerSettings& settings, int argumentCount,
                                       int lastError, int pageCount, TGleanerPlatform& platform);

// The text function's settings, normalised from the parameters.
TFolioSettings GleanerFolioSettings(const TGleanerSettings& settings, int argumentCount);
// The text function (three or more arguments).
TGleanerOutcome GleanerGetFolioText(const TGleanerSettings& settings, int argumentCount,
                                    TGleanerPlatform& platform);
