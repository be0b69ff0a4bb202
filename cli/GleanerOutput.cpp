#include "cli/GleanerOutput.h"

#include "cli/GleanerCodes.h"
#include "cli/GleanerText.h"
#include "reading/CorvidPDFLibraryDigest.h"

namespace {

constexpr std::u16string_view kEntryEnd = u" \r\n";

void AppendUtf16LE(std::string& out, std::u16string_view text) {
  const std::size_t at = out.size();
  out.resize(at + 2 * text.size());
  char* p = out.data() + at;
  for (const char16_t c : text) {
    *p++ = static_cast<char>(c & 0xFF);
    *p++ = static_cast<char>(c >> 8);
  }
}

// The output file written as the walk hands over its entries: the
// byte-order mark, each entry that is not blank followed by one blank and
// CR LF (or the change hash), and CR LF, in pieces of about kFlushBytes.
class TFileSink : public TFolioSink {
 public:
  static constexpr std::size_t kFlushBytes = 256 * 1024;

  TFileSink(TGleanerFileWriter& writer, bool hash, bool trim)
      : FWriter(writer), FHashOnly(hash), FTrim(trim) {
    FBytes = "\xFF\xFE";
  }

  void Entry(std::u16string entry) override {
    if (FHashOnly) return;  // the hash replaces the text
    const std::u16string_view trimmed = GleanerTrimmedView(entry);
    if (trimmed.empty()) return;
    AppendUtf16LE(FBytes, FTrim ? trimmed : std::u16string_view(entry));
    AppendUtf16LE(FBytes, kEntryEnd);
    if (FBytes.size() >= kFlushBytes) Flush();
  }

  void HashDigits(std::string_view digits) override { FHash.Add(digits); }

  void Finish() {
    if (FHashOnly) AppendUtf16LE(FBytes, FHash.Hex());
    AppendUtf16LE(FBytes, u"\r\n");
    Flush();
    FWriter.Commit();
  }

 private:
  void Flush() {
    FWriter.Append(FBytes);
    FBytes.clear();
  }

  TGleanerFileWriter& FWriter;
  bool FHashOnly;
  bool FTrim;
  std::string FBytes;  // not yet handed to the writer
  TGleanerChangeHash FHash;
};

}  // namespace

std::u16string GleanerOutputText(const std::vector<std::u16string>& entries, bool trimEntries) {
  // Sized once: a long manual's text is tens of megabytes.
  std::size_t size = 0;
  for (const std::u16string& entry : entries) size += entry.size() + kEntryEnd.size();
  std::u16string out;
  out.reserve(size);
  for (const std::u16string& entry : entries) {
    const std::u16string_view trimmed = GleanerTrimmedView(entry);
    if (trimmed.empty()) continue;
    out += trimEntries ? trimmed : std::u16string_view(entry);
    out += kEntryEnd;
  }
  return out;
}

void TGleanerChangeHash::Add(std::string_view digits) {
  // Digits are ASCII: each becomes one UTF-16 little-endian unit.
  std::string bytes;
  bytes.reserve(digits.size() * 2);
  for (const char c : digits) {
    bytes.push_back(c);
    bytes.push_back('\0');
  }
  FDigest.Update(bytes);
}

std::u16string TGleanerChangeHash::Hex() {
  const std::string digest = FDigest.Final();
  std::u16string hex;
  for (const char b : digest) {
    const auto v = static_cast<unsigned char>(b);
    hex.push_back(u"0123456789ABCDEF"[v >> 4]);
    hex.push_back(u"0123456789ABCDEF"[v & 0xF]);
  }
  return hex;
}

std::u16string GleanerChangeHash(std::string_view hashText) {
  TGleanerChangeHash hash;
  hash.Add(hashText);
  return hash.Hex();
}

std::string GleanerOutputFileBytes(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + 2 * (text.size() + 2));
  AppendUtf16LE(bytes, text);
  AppendUtf16LE(bytes, u"\r\n");
  return bytes;
}

std::string GleanerOutputFileBytes(const std::vector<std::u16string>& entries, bool trimEntries) {
  std::size_t size = 2;
  for (const std::u16string& entry : entries) size += entry.size() + kEntryEnd.size();
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 * size + 4);
  for (const std::u16string& entry : entries) {
    const std::u16string_view trimmed = GleanerTrimmedView(entry);
    if (trimmed.empty()) continue;
    AppendUtf16LE(bytes, trimEntries ? trimmed : std::u16string_view(entry));
    AppendUtf16LE(bytes, kEntryEnd);
  }
  AppendUtf16LE(bytes, u"\r\n");
  return bytes;
}

int GleanerWriteOutput(const TFolioSettings& folio, const TFolioText& text,
                       TGleanerPlatform& platform) {
  const bool hash = folio.Settings.hw == 1;
  const bool trim = folio.Settings.lspaces == 1;
  const bool found = hash || text.TextFound;
  if (folio.Settings.Opt == 1) {
    platform.WriteWholeFile(folio.OutputFile,
                            hash ? GleanerOutputFileBytes(GleanerChangeHash(text.HashText))
                                 : GleanerOutputFileBytes(text.Entries, trim));
  } else if (found) {
    platform.ClearClipboard();
    platform.SetClipboardText(hash ? GleanerChangeHash(text.HashText)
                                   : GleanerOutputText(text.Entries, trim));
  }
  return found ? kCodeTextWritten : kCodeNoText;
}

int GleanerExtractToFile(const TFolioSettings& folio, TGleanerPlatform& platform,
                         TFolioEngine& engine) {
  const bool hash = folio.Settings.hw == 1;
  // Begun before the first page, so a target that cannot be written stops
  // the run before the work; a failure on the way leaves the target as it was.
  const std::unique_ptr<TGleanerFileWriter> writer = platform.BeginFile(folio.OutputFile);
  TFileSink sink(*writer, hash, folio.Settings.lspaces == 1);
  const bool found = GleanerExtractPages(folio, platform, engine, sink) || hash;
  sink.Finish();
  return found ? kCodeTextWritten : kCodeNoText;
}
