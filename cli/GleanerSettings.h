// The run settings of the command line: one value per positional parameter,
// and the text function's settings after they have been normalised.
#pragma once

#include <string>

// The thirteen parameters. Numbers start at 0 and texts empty; a parameter
// that is not given, or blank, keeps its start value.
struct TGleanerSettings {
  std::string FileName;  // 1: the input PDF file (trimmed)
  int Opt = 0;           // 2: output channel, 1 = text file, 2 = clipboard
  int hw = 0;            // 3: 1 = write the change hash instead of the text
  int fast = 0;          // 4: 1 = line-layout extraction, 0 = record-based
  std::string target;    // 5: output file for Opt 1, or "-" (trimmed)
  int lspaces = 0;       // 6: 1 = trim every output entry
  std::string ptitel;    // 7: page title text, or "-" (trimmed)
  int pos = 0;           // 8: 1 = records carry page, row and column
  int page = 0;          // 9: 0 = all pages, else the one page
  int clock = 0;         // 10: 1 = show the busy indicator
  int blank = 0;         // 11: 1 = collapse runs of blanks
  int ende = 0;          // 12: time limit of the all-pages loop in seconds, 0 = none
  int wlist = 0;         // 13: 1 = one word per record
};

// The text function's settings, fixed before anything is loaded.
struct TFolioSettings {
  TGleanerSettings Settings;  // after normalisation (fast, hash overrides, ...)
  std::string OutputFile;     // Opt 1: the file to write (target; "-" when it was blank)
  std::string PageTitle;      // leading text of each page title; empty = no titles
  int ArgumentCount = 0;      // arguments as given, beyond the thirteenth included
};
