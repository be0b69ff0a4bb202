// The text function's output step: the collected entries (or the change
// hash) become one UTF-16 text, written to the output file or put on the
// clipboard; the step decides the result code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/GleanerExtractionRun.h"
#include "cli/GleanerPlatform.h"
#include "cli/GleanerSettings.h"
#include "reading/CorvidPDFLibraryDigest.h"

// Every entry that is not blank (trimmed with `trimEntries`), each followed
// by one blank and CR LF.
std::u16string GleanerOutputText(const std::vector<std::u16string>& entries, bool trimEntries);

// The change hash of `hashText`: the MD5 digest of its UTF-16 little-endian
// form as 32 upper-case hexadecimal digits.
std::u16string GleanerChangeHash(std::string_view hashText);

// The same, of a hash text given piece by piece.
class TGleanerChangeHash {
 public:
  void Add(std::string_view digits);
  // The hash of the digits added so far.
  std::u16string Hex();

 private:
  TKPLMD5 FDigest;
};

// The output file's bytes: the UTF-16 little-endian byte-order mark, the
// text, and CR LF.
std::string GleanerOutputFileBytes(std::u16string_view text);
// The same for the text GleanerOutputText makes of `entries`, written
// straight into the bytes: a long document's text is not held twice more.
std::string GleanerOutputFileBytes(const std::vector<std::u16string>& entries, bool trimEntries);

// Writes `text` to the channel of `folio` (Opt 1: the output file, replaced
// even when nothing was found; Opt 2: the clipboard, only when something
// was found). Returns 1 when text was found (always with the hash), else 9.
int GleanerWriteOutput(const TFolioSettings& folio, const TFolioText& text,
                       TGleanerPlatform& platform);

// The page walk of `folio` (Opt 1) on a loaded engine, written to the output
// file as each page completes: the bytes of GleanerWriteOutput, without the
// document's text held whole. Returns the code GleanerWriteOutput returns.
int GleanerExtractToFile(const TFolioSettings& folio, TGleanerPlatform& platform,
                         TFolioEngine& engine);
