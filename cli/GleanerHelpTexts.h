// The help texts the command line shows for a missing or invalid parameter.
#pragma once

#include <string>

enum class TGleanerHelp {
  General,      // no arguments
  Parameter1,   // input file name too short
  Parameter5,   // output file missing or too short
  Parameter7,   // page title too short
  Parameter9,   // single page out of range
  Parameter12,  // time limit out of range
  Option,       // output channel neither 1 nor 2
  YesNo,        // a yes/no parameter neither 0 nor 1
};

// The whole text: the banner, a blank line, the text's own lines and a last
// line of one blank, separated by CR LF (no line end after the last line).
std::string GleanerHelpText(TGleanerHelp help);
