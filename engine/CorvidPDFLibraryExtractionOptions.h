// The per-document text-extraction options.
//
// Every document carries one record; the facade copies it into the text
// funnel of each extraction. The command line never changes it, so the
// defaults below are the values in force for every run.
#pragma once

struct TKPLExtractionOptions {
  double WordGap = 0.7;                // word-gap threshold factor in run merging
  bool IgnoreFont = false;             // merging ignores the font name
  bool IgnoreColor = false;            // merging ignores the colour
  bool IgnoreBlocks = false;           // merging ignores the matrix signature
  bool SortBlocks = false;             // record output sorted top to bottom
  bool SplitOnDoubleSpace = false;     // the interpreter splits runs at double blanks
  bool TrimCharsOutsideArea = false;   // area test per character instead of per run
  bool SpecialMatch = false;           // merging only with the newest block
  bool IgnoreRotated = false;          // rotated runs dropped
  bool TrimWhitespace = false;         // blanks at both ends of a run dropped
  bool OutputNonAscii = false;         // the interpreter keeps characters below the blank
  bool RemoveUnderscoreLines = false;  // runs made only of underscores dropped
  bool HasArea = false;                // an extraction area is set
  double AreaLeft = 0;                 // the area, in page space
  double AreaTop = 0;
  double AreaWidth = 0;
  double AreaHeight = 0;
  bool OutputCMYK = false;        // colour written as CMYK for CMYK text
  bool IgnoreDescenders = false;  // run boxes measured from the baseline
  bool IgnoreOverlaps = false;    // runs over an existing block dropped
  bool IgnoreDuplicates = false;  // with IgnoreOverlaps: only identical runs dropped
  double HorzScaleFactor = 5.0;   // page units per character column in text lines
  double VertScaleFactor = 8.0;   // page units per text line in text lines
};
