/*
 * Builds the help texts the command line shows when a parameter is missing or invalid. Each
 * TGleanerHelp value selects one constant table of lines, and Compose frames that table with the
 * shared banner, joining every piece with CR LF. GleanerHelpText is the only function visible
 * outside this file. No state exists beyond the constant tables, so calls may come in any order
 * and repeated calls give equal strings.
 */
#include "cli/GleanerHelpTexts.h"

#include <cstddef>

namespace {

// The lines are kept whole, as they are shown.
// clang-format off
constexpr const char* kBanner = " ***** Gleaner - Textextraction via commandline-exe! [ 32 bit ] *****";

// The full usage text, used for General and as the fallback. Its parameter list runs in argument
// order: target is 5, ptitel is 7, page is 9 and ende is 12, matching the numbers in the
// single-parameter tables below.
constexpr const char* kGeneral[] = {
    " functions with the type of values and the meaning: ",
    " ",
    " *** GetPDFPageCount ***",
    " If there are only one or two parameters (the filename/-path and option for output) this function will be processed. ",
    " Sample for GetPDFPageCount: ",
    " c:\\temp\\Gleaner.exe \"c:\\temp\\sample.pdf\" ",
    " ",
    " *** GetFolioText ***",
    " If there are more than two parameters this function will be processed. ",
    " Up to 13 parameters can be set - the first 3 parameters are the minimum. ",
    " Sample for GetFolioText: ",
    " c:\\temp\\Gleaner.exe \"c:\\temp\\sample.pdf\" 1 0 1 \"c:\\temp\\sample.txt\" 0 \"page\" 0 0 0 0 0 0 ",
    " ",
    " The parameters for the GetPageText-functionality are: ",
    " ",
    " -> FileName (as unicodestring with drive, path and filename ) ",
    " -> Opt (as integer. 1 means extract to textfile. 2 means extract to clipboard ) ",
    " -> hw ( default=0 ... A hash-value will be returned (into file or clipboard) if you only want to check if content was changed ) ",
    " -> fast ( default=1 ... Two different extract modes ) ",
    " -> target ( The textfile as unicodestring with drive and path where you want to extract to with opt=1. If there is no need for this parameter a \"-\" - the minus-sign should be set ) ",
    " -> lspaces ( default=0 ... To delete leading spaces in textstrings ) ",
    " -> ptitel ( default=\"\" ... a sample could be \"page\" means on top of each extracted page \"page x/y\". If there is no need for this parameter a \"-\" - the minus-sign should be set ) ",
    " -> pos ( default=0 ... Value 1 means that all extracted textstrings will have there row and column in pixels ) ",
    " -> page ( default=0 ... If you only want extract special pages. Valid values are from 0 (=all) up to 99999 ) ",
    " -> clock ( default=0 ... Value 1 if you want to show the sandclock while processing ) ",
    " -> blank ( default=0 ... Value 1 will delete more than one spaces between characters in textstrings ) ",
    " -> ende ( default=0 ... If you want to set the maximum processtime in seconds. Valid values are from 0 (=no limit) up to 1800 seconds ) ",
    " -> wlist ( default=0 ... Value 1 if you want to extract word by word in a separate line ) ",
    " ",
    " The returning exitcode-value you can see on the commandline as error-level/runtime-error-value. ",
    " Using Gleaner via shell-syntax in your app you can get the exitcode after the process-loop. ",
    " Please have a look into the bat-samples. More details and help you will find at Gleaner.pdf. ",
    " In the zip-package are complete sample-projects for vb6, vb.net, C# and delphi. ",
};

// Each single-parameter table has the same shape: a headline naming the parameter, a line holding
// one blank, then samples or valid ranges. Compose gives all of them the same banner and trailing
// blank.
constexpr const char* kParameter1[] = {
    " Parameter 1 should be the processed pdf-document! ",
    " ",
    " A sample could be \"c:\\temp\\sample.pdf\" ",
};

constexpr const char* kParameter5[] = {
    " Parameter 5 should be the output-file for the textcontent! ",
    " ",
    " A sample could be \"c:\\temp\\sample_pdf.txt\" ",
    " If you do not want an output-file use a \"-\" (minus-sign)",
};

constexpr const char* kParameter7[] = {
    " Parameter 7 should be the leading text on the top of each extracted page! ",
    " ",
    " A sample could be \"page\" ",
    " If you do not want a title on each page use a \"-\" (minus-sign)",
};

constexpr const char* kParameter9[] = {
    " Parameter 9 should be a special/single page number or value 0 (if all pages shall be extracted)! ",
    " ",
    " Valid values are from 0 (all) up to 99999 ",
};

constexpr const char* kParameter12[] = {
    " Parameter 12 should be a max value (seconds) for processing time or value 0 (for no limitations)! ",
    " ",
    " Valid values are from 0 (no limits) up to 1800 seconds (30 minutes!) ",
};

// The samples show Opt as the second argument, after the quoted input file, followed by the
// remaining parameters in kGeneral's order.
constexpr const char* kOption[] = {
    " The valid values for parameter opt is only 1 (=file) or 2 (=clipboard)! ",
    " ",
    " A sample for clipboard could be \"c:\\temp\\Gleaner.exe\" \"c:\\temp\\inputpdf.pdf\" 2 ... ",
    " A sample for fileoutput could be \"c:\\temp\\Gleaner.exe\" \"c:\\temp\\inputpdf.pdf\" 1 0 1 \"c:\\temp\\inputpdf.pdf.txt\" ... ",
};

constexpr const char* kYesNo[] = {
    " The valid values for parameter 3/4/6/8/9/10/11/12/13 are only 1 or 0! ",
    " ",
    " A sample could be \"c:\\temp\\Gleaner.exe\" \"c:\\temp\\inputpdf.pdf\" 1 0 1 \"c:\\temp\\inputpdf.txt\" 0 Seite 0 0 0 0 0 0 ",
    " 1 means yes / 0 means no ",
};

// clang-format on

template <std::size_t N>
std::string Compose(const char* const (&lines)[N]) {
  // The banner ends with CR LF, then a line holding one blank, then another CR LF. This separates
  // the banner from the table's lines by one visually empty line.
  std::string text = std::string(kBanner) + "\r\n \r\n";
  // Every table line is ended, including the last, so the closing blank starts a line of its own.
  // For kParameter1 (three lines), the result has six lines: banner, blank, the three lines,
  // blank. These are joined by five CR LF pairs.
  for (const char* line : lines) text += std::string(line) + "\r\n";
  // No line end follows this blank. TGleanerLinuxPlatform::ShowHelp splits on CR LF and adds a
  // newline to every piece, the last one included, so it still prints as its own line.
  return text + " ";
}

}  // namespace

std::string GleanerHelpText(TGleanerHelp help) {
  // Each of the eight enumerators maps to exactly one table. Adding an enumerator needs a case
  // here, or it falls through to the general text.
  switch (help) {
    case TGleanerHelp::General:
      return Compose(kGeneral);
    case TGleanerHelp::Parameter1:
      return Compose(kParameter1);
    case TGleanerHelp::Parameter5:
      return Compose(kParameter5);
    case TGleanerHelp::Parameter7:
      return Compose(kParameter7);
    case TGleanerHelp::Parameter9:
      return Compose(kParameter9);
    case TGleanerHelp::Parameter12:
      return Compose(kParameter12);
    case TGleanerHelp::Option:
      return Compose(kOption);
    case TGleanerHelp::YesNo:
      return Compose(kYesNo);
  }
  // Reached only when help holds a value that matches none of the cases above, such as an integer
  // cast to the enum. In that case the general usage text is returned.
  return Compose(kGeneral);
}
