// The per-document text-extraction options, and the forms of page text the
// facade's GetPageText gives.
//
// Every document carries one options record; the facade hands it to the
// text funnel of each extraction as one value. The command line never
// changes it, so the defaults below are the values in force for every run.
#pragma once

// GetPageText's ExtractOptions: the form of the page's text. Values 0 to 2
// belong to an older extractor that this engine does not carry.
inline constexpr int kKPLPageTextRecords = 3;           // one record per text block
inline constexpr int kKPLPageTextWordRecords = 4;       // one record per word
inline constexpr int kKPLPageTextRecordWidths = 5;      // records with a width line each
inline constexpr int kKPLPageTextWordRecordWidths = 6;  // word records with width lines
inline constexpr int kKPLPageTextLines = 7;             // laid-out text lines
inline constexpr int kKPLPageTextRaw = 8;               // one line per text block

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
