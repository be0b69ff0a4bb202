// One file of a batch, run in the calling process with the command line's
// own code (parameter checks, page count, extraction run, output step), and
// what the results row says about it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/GleanerPlatform.h"

// First warnings of the diagnostics trail copied into a row.
inline constexpr std::size_t kBatchWarningLines = 5;

// The job, the same for every file: gleaner's parameters without the file
// and the target.
struct TBatchJob {
  bool Text = false;   // the text function; else the page count
  std::string OutDir;  // text files go below it
  bool Utf8 = false;   // UTF-8 without byte-order mark, LF line ends
  int fast = 1;        // parameters 3 to 13 of gleaner
  int hw = 0;
  int lspaces = 0;
  std::string Title;
  int pos = 0;
  int page = 0;
  int blank = 0;
  int ende = 0;
  int wlist = 0;
};

// gleaner's arguments for `path`: the path alone for the page count; all
// thirteen parameters, output to `output`, for the text.
std::vector<std::string> BatchGleanerArguments(const TBatchJob& job, const std::string& path,
                                               const std::string& output);

struct TBatchFileResult {
  std::optional<int> Code;  // the result code; nullopt for an unexpected failure
  std::optional<int> Pages;
  bool Written = false;     // the output file was written
  std::int64_t OutputBytes = 0;
  std::string Hash;         // the change hash written, with hw = 1
  std::string Message;      // what failed, for an unexpected failure
  std::size_t Warnings = 0;
  std::vector<std::string> WarningLines;
};

// Runs `path` (its text written to `output`, whose folder is created first).
TBatchFileResult BatchRunFile(const TBatchJob& job, const std::string& path,
                              const std::string& output);

// The outcome's name for a result code of the page count or text function.
std::string BatchOutcomeName(int code, bool text);
// True when the code is a failure rather than a documented answer: code 0
// of the page count (unexpected failure while loading).
bool BatchCodeIsFailure(int code, bool text);

// The writer of a batch output file: bytes pass on to `inner` in pieces; a
// UTF-16LE text (byte-order mark first) gives the ASCII characters at its
// start to `asciiText` (at most 64) and, with `utf8`, is re-encoded as it
// passes: no byte-order mark, CR LF becomes LF, a lone CR stays, an unpaired
// surrogate becomes U+FFFD. `written` receives the bytes handed on at Commit.
std::unique_ptr<TGleanerFileWriter> BatchFileWriter(std::unique_ptr<TGleanerFileWriter> inner,
                                                    bool utf8, std::string& asciiText,
                                                    std::int64_t& written);
