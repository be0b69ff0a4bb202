#include "cli/batch/BatchFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "CorvidPDFLibraryDiagnostics.h"
#include "CorvidPDFLibraryUTF8.h"
#include "cli/GleanerCodes.h"
#include "cli/GleanerCommandLine.h"
#include "cli/GleanerExtractionRun.h"
#include "cli/GleanerPlatform.h"

namespace {

// Characters of a written text kept for the row: a change hash has 32.
constexpr std::size_t kHashTextKept = 64;

// UTF-16LE bytes after their byte-order mark in UTF-8, in one pass (a
// long manual's text is tens of megabytes): every CR LF becomes LF, a lone
// CR stays, an unpaired surrogate becomes U+FFFD.
std::string Utf8WithLineFeeds(const std::string& bytes) {
  const std::size_t units = (bytes.size() - 2) / 2;
  const auto unit = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                 (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
  };
  std::string out;
  out.reserve(units + units / 2);
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = unit(i);
    if (c == U'\r' && i + 1 < units && unit(i + 1) == U'\n') continue;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(++i) - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUTF8(out, c);
  }
  return out;
}

// The Linux platform as a batch needs it: no help texts, no busy indicator,
// no clipboard, the input's permission bits left alone (a batch reads an
// archive; it does not change it), and each output file written under a
// temporary name in its folder and renamed when complete, in UTF-16 as
// gleaner writes it or re-encoded in UTF-8.
class TBatchPlatform : public TGleanerLinuxPlatform {
 public:
  explicit TBatchPlatform(bool utf8) : FUtf8(utf8) {}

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

  // The text is held and written whole, through WriteWholeFile below.
  std::unique_ptr<TGleanerFileWriter> BeginFile(const std::string& path) override {
    return TGleanerPlatform::BeginFile(path);
  }

  void WriteWholeFile(const std::string& path, const std::string& bytes) override {
    const bool utf16 = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
    if (!utf16) {
      WriteReplacing(path, bytes);
      return;
    }
    // The ASCII of the start of the text: the whole of a change hash.
    for (std::size_t i = 2; i + 1 < bytes.size() && AsciiText.size() < kHashTextKept; i += 2)
      if (bytes[i + 1] == 0 && bytes[i] > 0 && bytes[i] < 0x7F && bytes[i] != '\r' && bytes[i] != '\n')
        AsciiText.push_back(bytes[i]);
    if (FUtf8)
      WriteReplacing(path, Utf8WithLineFeeds(bytes));
    else
      WriteReplacing(path, bytes);  // not through ?:, which would copy the text
  }

  bool Written = false;
  std::int64_t WrittenBytes = 0;
  std::string AsciiText;  // ASCII characters of the UTF-16 text written (the hash)

 private:
  void WriteReplacing(const std::string& path, const std::string& bytes) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string temporary =
        folder + "." + name + ".part" + std::to_string(static_cast<long>(::getpid()));
    try {
      TGleanerLinuxPlatform::WriteWholeFile(temporary, bytes);
    } catch (...) {
      ::unlink(temporary.c_str());
      throw;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
      const int error = errno;
      ::unlink(temporary.c_str());
      throw EGleanerPlatformError("cannot rename " + temporary + ": " + std::strerror(error));
    }
    Written = true;
    WrittenBytes = static_cast<std::int64_t>(bytes.size());
  }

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
  result.Written = platform.Written;
  result.OutputBytes = platform.WrittenBytes;
  if (job.Text && job.hw == 1 && platform.Written) result.Hash = platform.AsciiText;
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
