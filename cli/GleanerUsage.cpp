/*
 * Supplies the usage text, the version string and the answer to a lone --help, -h or --version.
 * The version is fixed at compile time from GLEANER_VERSION, and the #error stops any build that
 * does not define it.
 */
#include "cli/GleanerUsage.h"

#ifndef GLEANER_VERSION
#error "GLEANER_VERSION is set by the build (the CMake project version)"
#endif

namespace {

// The raw literal keeps the source's line breaks as LF. The parameter ranges and result codes
// listed here are plain text, and nothing in this file ties them to the values the run uses, so a
// change there must be repeated here.
constexpr const char* kUsage =
    R"TXT(Usage: gleaner FILE [Opt [hw [fast [target [lspaces [ptitel [pos [page
                 [clock [blank [ende [wlist]]]]]]]]]]]]
       gleaner --help | -h | --version

Reports the page count of the PDF file FILE, or extracts its text into a
UTF-16 file or the clipboard. With one or two parameters the page count is
the result; with three or more the text is extracted. Parameters are
positional; an empty one ("") keeps its start value.

Parameters:
   1 FILE     the input file; its name must contain ".pdf"
   2 Opt      1 = write to a file, 2 = to the clipboard, empty = nowhere
   3 hw       1 = write an MD5 change hash instead of the text
   4 fast     1 = laid-out text lines, 0 = one entry per text record
   5 target   the output file with Opt 1 (its folder must exist), or "-"
   6 lspaces  1 = trim every entry
   7 ptitel   leading text of a title above each page, or "-" for none
   8 pos      1 = every record with its page, row and column
   9 page     0 = all pages, else the one page to extract (up to 99999)
  10 clock    1 = show a progress line on a terminal
  11 blank    1 = collapse runs of blanks
  12 ende     time limit in seconds for all pages, 0 = none (up to 1800)
  13 wlist    1 = one entry per word in record extraction

Result: the code is printed on standard output as one line ending in
CR LF, "Runtime error CODE at 00474C4E", and is the exit status (which
keeps only its low 8 bits: read the line).
  page count  one parameter, or two with an empty Opt
  0           page count: failure while loading; text: Opt empty (no line)
  1           written; with no result line: unexpected failure (see stderr)
  9           no page had any text
  9001        FILE does not exist
  9002        FILE has no ".pdf" or cannot be read as PDF
  9003        the document needs a password
  9004, 9013  the document has no pages
  9005        the folder of target does not exist
  9006        no parameters
  9007        target is the input file
  9015, 9016  refused fonts (Cyrillic glyph names; Japanese with Korean)
  9021-9027   a parameter out of range (its help text is on stderr)

Examples:
  gleaner report.pdf                        page count on the result line
  gleaner report.pdf 1 0 1 out/report.txt   all pages as laid-out lines

See gleaner(1) for the output forms and the details.
)TXT";

}  // namespace

const char* GleanerVersion() { return GLEANER_VERSION; }

std::string GleanerUsageText() { return kUsage; }

std::optional<std::string> GleanerStandardOption(const std::vector<std::string>& args) {
  // The count is checked first, so {"-h"} gives the usage text, but {"-h", "1"} gives nullopt.
  // Matching is exact, so "--HELP" or "--help=x" is not recognised.
  if (args.size() != 1) return std::nullopt;
  if (args[0] == "--help" || args[0] == "-h") return GleanerUsageText();
  if (args[0] == "--version") return std::string("gleaner ") + GleanerVersion() + "\n";
  return std::nullopt;
}
