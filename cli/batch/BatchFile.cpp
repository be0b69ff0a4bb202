#include "cli/batch/BatchFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "CorvidPDFLibraryDiagnostics.h"
#include "CorvidPDFLibraryUTF8.h"
#include "cli/GleanerCodes.h"
#include "cli/GleanerCommandLine.h"
#include "cli/GleanerExtractionRun.h"
#include "cli/GleanerPlatform.h"

namespace {

// Characters of a written text kept for the row: a change hash has 32.
constexpr std::size_t kHashTextKept = 64;

// Bytes of a batch output file on their way to the disk, counted. A text
// (UTF-16LE with its byte-order mark) gives up the ASCII characters at its
// start (the whole of a change hash) and, in UTF-8 mode, is re-encoded as it
// streams: no byte-order mark, every CR LF becomes LF, a lone CR stays, an
// unpaired surrogate becomes U+FFFD. A unit, a surrogate pair or a CR LF cut
// by the edge of a piece is completed by the next piece.
// The run hands over its text in pieces of a few hundred kilobytes. They go
// on as they come, without a copy: a second buffer would hold each piece
// twice, and a worker would peak that much above gleaner on the same file.
// Re-encoded bytes go on in pieces of kPiece.
class TBatchFileWriter : public TGleanerFileWriter {
 public:
  TBatchFileWriter(std::unique_ptr<TGleanerFileWriter> inner, bool utf8, std::string& asciiText,
                   std::int64_t& written)
      : FInner(std::move(inner)), FUtf8(utf8), FAsciiText(asciiText), FWritten(written) {}

  void Append(std::string_view bytes) override {
    if (FKind == TKind::Unknown) {
      // The first two bytes tell a text from anything else.
      const std::size_t take = std::min<std::size_t>(2 - FHead.size(), bytes.size());
      FHead.append(bytes.substr(0, take));
      if (FHead.size() < 2) return;
      FKind = FHead == std::string_view("\xFF\xFE", 2) ? TKind::Text : TKind::Plain;
      const bool headPasses = FKind == TKind::Plain || !FUtf8;
      if (take == 2) {
        // The head starts this piece: the piece goes on whole.
        if (headPasses) Pass(bytes);
        if (FKind == TKind::Text) Units(bytes.substr(2));
        return;
      }
      if (headPasses) Pass(FHead);
      bytes.remove_prefix(take);
    }
    if (FKind == TKind::Plain) {
      Pass(bytes);
      return;
    }
    if (!FUtf8) Pass(bytes);
    Units(bytes);
  }

  void Commit() override {
    if (FKind == TKind::Unknown) Pass(FHead);
    if (FKind == TKind::Text && FUtf8) {
      if (FHighSurrogate != 0) AppendUTF8(FOut, 0xFFFD);
      if (FCarriageReturn) FOut.push_back('\r');
      // A last odd byte is no unit: it is dropped.
      Flush();
    }
    FInner->Commit();
    FWritten = FBytes;
  }

 private:
  enum class TKind { Unknown, Plain, Text };
  static constexpr std::size_t kPiece = 64 * 1024;

  void Pass(std::string_view bytes) {
    if (bytes.empty()) return;
    FInner->Append(bytes);
    FBytes += static_cast<std::int64_t>(bytes.size());
  }

  void Flush() {
    Pass(FOut);
    FOut.clear();
  }

  // The units of a text's piece: read for the hash text and, in UTF-8
  // mode, re-encoded and handed on.
  void Units(std::string_view bytes) {
    if (!FUtf8 && FAsciiText.size() >= kHashTextKept) return;
    std::size_t i = 0;
    if (FOdd && !bytes.empty()) {
      Unit(static_cast<char16_t>(static_cast<unsigned char>(FOddByte) |
                                 (static_cast<unsigned char>(bytes[0]) << 8)));
      FOdd = false;
      i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2) {
      Unit(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
      if (FOut.size() >= kPiece) Flush();
    }
    if (i < bytes.size()) {
      FOdd = true;
      FOddByte = bytes[i];
    }
    if (FUtf8) Flush();
  }

  void Unit(char16_t c) {
    if (FAsciiText.size() < kHashTextKept && c > 0 && c < 0x7F && c != u'\r' && c != u'\n')
      FAsciiText.push_back(static_cast<char>(c));
    if (!FUtf8) return;
    if (FCarriageReturn) {
      FCarriageReturn = false;
      if (c != u'\n') FOut.push_back('\r');
    }
    if (FHighSurrogate != 0) {
      const char32_t high = FHighSurrogate;
      FHighSurrogate = 0;
      if (c >= 0xDC00 && c <= 0xDFFF) {
        AppendUTF8(FOut, 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
        return;
      }
      AppendUTF8(FOut, 0xFFFD);
    }
    if (c == u'\r') {
      FCarriageReturn = true;
    } else if (c >= 0xD800 && c <= 0xDBFF) {
      FHighSurrogate = c;
    } else {
      AppendUTF8(FOut, c >= 0xDC00 && c <= 0xDFFF ? 0xFFFD : static_cast<char32_t>(c));
    }
  }

  std::unique_ptr<TGleanerFileWriter> FInner;
  bool FUtf8;
  std::string& FAsciiText;
  std::int64_t& FWritten;
  TKind FKind = TKind::Unknown;
  std::string FHead;  // the first two bytes, which tell a text
  std::string FOut;   // re-encoded bytes not yet handed on
  std::int64_t FBytes = 0;
  bool FOdd = false;  // a unit's first byte ended the last piece
  char FOddByte = 0;
  char32_t FHighSurrogate = 0;   // a high surrogate ended the last piece
  bool FCarriageReturn = false;  // a CR ended the last piece
};

// The Linux platform as a batch needs it: no help texts, no busy indicator,
// no clipboard, the input's permission bits left alone (a batch reads an
// archive; it does not change it), and each output file written as the
// pages complete to a file beside its target that takes the target's place
// when whole, in UTF-16 as gleaner writes it or re-encoded in UTF-8.
class TBatchPlatform : public TGleanerLinuxPlatform {
 public:
  // The runner flushes the output folder's file system before it records
  // the files written, not each file on its own.
  explicit TBatchPlatform(bool utf8) : FUtf8(utf8) { SetSyncEachFile(false); }

  void ShowHelp(const std::string&) override {}
  std::optional<std::uint32_t> GetFileAttributes(const std::string&) override {
    return std::nullopt;
  }
  void ClearFileAttributes(const std::string&) override {}
  void RestoreFileAttributes(const std::string&, std::uint32_t) override {}
  void ClearClipboard() override { throw EGleanerPlatformError("no clipboard in a batch"); }
  void SetClipboardText(const std::u16string&) override {
    throw EGleanerPlatformError("no clipboard in a batch");
  }
  void BeginBusy() override {}
  void ShowProgress(int, int) override {}
  void EndBusy() override {}

  std::unique_ptr<TGleanerFileWriter> BeginFile(const std::string& path) override {
    return std::make_unique<TBatchFileWriter>(TGleanerLinuxPlatform::BeginFile(path), FUtf8,
                                              AsciiText, WrittenBytes);
  }

  void WriteWholeFile(const std::string& path, const std::string& bytes) override {
    const std::unique_ptr<TGleanerFileWriter> writer = BeginFile(path);
    writer->Append(bytes);
    writer->Commit();
  }

  std::int64_t WrittenBytes = -1;  // bytes of the output file written; -1 for none
  std::string AsciiText;  // ASCII characters of the UTF-16 text written (the hash)

 private:
  bool FUtf8;
};

// The real engine, noting the page count the run reads.
class TCountingEngine : public TFolioEngine {
 public:
  explicit TCountingEngine(std::optional<int>& pages) : FPages(pages) {}
  int LoadFromFile(const std::string& fileName) override { return FInner.LoadFromFile(fileName); }
  int LastErrorCode() override { return FInner.LastErrorCode(); }
  int PageCount() override {
    const int count = FInner.PageCount();
    FPages = count;
    return count;
  }
  int SecurityInfo(int item) override { return FInner.SecurityInfo(item); }
  int EncryptionStatus() override { return FInner.EncryptionStatus(); }
  int Decrypt() override { return FInner.Decrypt(); }
  int SetOrigin(int origin) override { return FInner.SetOrigin(origin); }
  int SelectPage(int page) override { return FInner.SelectPage(page); }
  int CombineContentStreams() override { return FInner.CombineContentStreams(); }
  std::u16string GetPageText(int options) override { return FInner.GetPageText(options); }
  std::optional<std::string_view> FileBytes() override { return FInner.FileBytes(); }
  void ReleaseFileBytes(std::string_view part) override { FInner.ReleaseFileBytes(part); }

 private:
  TKestrelFolioEngine FInner;
  std::optional<int>& FPages;
};

// Creates `folder` and the folders above it; false with errno set on failure.
bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return true;
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  const std::size_t slash = folder.find_last_of('/', folder.size() - 1);
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash)))
    return false;
  return ::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

std::string YesNo(int value) { return value == 1 ? "1" : "0"; }

}  // namespace

std::unique_ptr<TGleanerFileWriter> BatchFileWriter(std::unique_ptr<TGleanerFileWriter> inner,
                                                    bool utf8, std::string& asciiText,
                                                    std::int64_t& written) {
  return std::make_unique<TBatchFileWriter>(std::move(inner), utf8, asciiText, written);
}

std::vector<std::string> BatchGleanerArguments(const TBatchJob& job, const std::string& path,
                                               const std::string& output) {
  if (!job.Text) return {path};
  return {path,
          "1",
          YesNo(job.hw),
          YesNo(job.fast),
          output,
          YesNo(job.lspaces),
          job.Title,
          YesNo(job.pos),
          std::to_string(job.page),
          "0",
          YesNo(job.blank),
          std::to_string(job.ende),
          YesNo(job.wlist)};
}

TBatchFileResult BatchRunFile(const TBatchJob& job, const std::string& path,
                              const std::string& output) {
  TBatchFileResult result;
  TPDFDiagnostics trail;
  TPDFDiagnosticsScope scope(&trail);
  TBatchPlatform platform(job.Utf8);
  try {
    if (job.Text) {
      const std::size_t slash = output.rfind('/');
      // A folder that cannot be made is left to the run, which answers
      // with the code of a missing target folder.
      if (slash != std::string::npos && !MakeFolders(output.substr(0, slash)))
        result.Message = "cannot create " + output.substr(0, slash) + ": " + std::strerror(errno);
    }
    const std::vector<std::string> args = BatchGleanerArguments(job, path, output);
    TGleanerSettings settings;
    if (const std::optional<TGleanerOutcome> stop =
            GleanerReadParameters(args, platform, settings)) {
      result.Code = stop->Code;
    } else if (!job.Text) {
      result.Code = GleanerGetPDFPageCount(settings, 1, platform).Code;
      if (BatchOutcomeName(*result.Code, false) == "count") result.Pages = result.Code;
    } else {
      const TFolioSettings folio =
          GleanerFolioSettings(settings, static_cast<int>(args.size()));
      const std::optional<int> code = GleanerRunExtraction(
          folio, platform, [&] { return std::make_unique<TCountingEngine>(result.Pages); });
      result.Code = code.value_or(0);
    }
  } catch (const std::bad_alloc&) {
    throw;  // the worker's memory outcome
  } catch (const std::exception& e) {
    result.Code.reset();
    result.Message = e.what();
  }
  result.Written = platform.WrittenBytes >= 0;
  result.OutputBytes = std::max<std::int64_t>(platform.WrittenBytes, 0);
  if (job.Text && job.hw == 1 && result.Written) result.Hash = platform.AsciiText;
  result.Warnings = trail.Total();
  for (const TPDFWarning& warning : trail.Kept()) {
    if (result.WarningLines.size() >= kBatchWarningLines) break;
    result.WarningLines.push_back(TPDFDiagnostics::Line(warning));
  }
  return result;
}

std::string BatchOutcomeName(int code, bool text) {
  switch (code) {
    case 0:
      return text ? "none" : "failed";
    case kCodeNoText:
      if (text) return "no-text";
      break;
    case kCodeTextWritten:
      if (text) return "written";
      break;
    case kCodeNoFile:
      return "no-file";
    case kCodeNotPDF:
      return "not-pdf";
    case kCodePassword:
      return "password";
    case kCodeNoPagesText:
      if (text) return "no-pages";
      break;
    case kCodeNoTargetFolder:
      return "no-target-folder";
    case kCodeTargetIsInput:
      return "target-is-input";
    case kCodeNoPagesCount:
      if (!text) return "no-pages";
      break;
    case kCodeProbeCyrillic:
      if (text) return "cyrillic-glyph-names";
      break;
    case kCodeProbeCJK:
      if (text) return "japanese-and-korean-cmaps";
      break;
    case kCodeParameter1:
      return "name-too-short";
    default:
      break;
  }
  return text ? "code" : "count";
}

bool BatchCodeIsFailure(int code, bool text) { return code == 0 && !text; }
