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

std::u16string GleanerChangeHash(std::string_view hashText) {
  std::string bytes;
  bytes.reserve(hashText.size() * 2);
  for (const char c : hashText) {
    bytes.push_back(c);
    bytes.push_back('\0');
  }
  const std::string digest = KPLMD5(bytes);
  std::u16string hex;
  for (const char b : digest) {
    const auto v = static_cast<unsigned char>(b);
    hex.push_back(u"0123456789ABCDEF"[v >> 4]);
    hex.push_back(u"0123456789ABCDEF"[v & 0xF]);
  }
  return hex;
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
