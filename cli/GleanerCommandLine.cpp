#include "cli/GleanerCommandLine.h"

#include "CorvidPDFLibrary1211.h"
#include "cli/GleanerCodes.h"
#include "cli/GleanerExtractionRun.h"
#include "cli/GleanerHelpTexts.h"
#include "cli/GleanerText.h"

namespace {

// Only the first thirteen arguments are parameters; later ones are ignored.
constexpr int kParameterCount = 13;

// Ranges of the numeric parameters with their own limits.
constexpr int kMaxPage = 99999;
constexpr int kMaxTimeLimitSeconds = 1800;

// Minimum lengths, in characters, of the text parameters ("-" aside).
constexpr std::size_t kMinFileNameLength = 5;
constexpr std::size_t kMinTargetLength = 5;
constexpr std::size_t kMinTitleLength = 2;

TGleanerOutcome Fail(TGleanerPlatform& platform, TGleanerHelp help, int code) {
  platform.ShowHelp(GleanerHelpText(help));
  return {code, true};
}

TGleanerOutcome Code(int code) { return {code, true}; }

// Saves the input file's attributes and clears them (so the file can be
// read whatever they were); sets the saved ones back on every way out.
class TAttributeGuard {
 public:
  TAttributeGuard(TGleanerPlatform& platform, const std::string& path)
      : FPlatform(platform), FPath(path), FSaved(platform.GetFileAttributes(path)) {
    FPlatform.ClearFileAttributes(FPath);
  }
  TAttributeGuard(const TAttributeGuard&) = delete;
  TAttributeGuard& operator=(const TAttributeGuard&) = delete;
  ~TAttributeGuard() {
    if (FSaved) FPlatform.RestoreFileAttributes(FPath, *FSaved);
  }

 private:
  TGleanerPlatform& FPlatform;
  std::string FPath;
  std::optional<std::uint32_t> FSaved;
};

// Shows the busy indicator while the text function runs, when asked.
class TBusyGuard {
 public:
  TBusyGuard(TGleanerPlatform& platform, bool active) : FPlatform(platform), FActive(active) {
    if (FActive) FPlatform.BeginBusy();
  }
  TBusyGuard(const TBusyGuard&) = delete;
  TBusyGuard& operator=(const TBusyGuard&) = delete;
  ~TBusyGuard() {
    if (FActive) FPlatform.EndBusy();
  }

 private:
  TGleanerPlatform& FPlatform;
  bool FActive;
};

bool IsYesNo(int value) { return value == 0 || value == 1; }

// The folder part of a path: everything up to and including the last "/";
// empty when there is none.
std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string GleanerResultLine(int code) {
  const std::string digits = std::to_string(code);
  // "Runtime error" fills characters 1 to 13; a short code ends on
  // character 17, a longer one follows after one blank.
  std::string line = "Runtime error";
  if (digits.size() <= 3) {
    line += std::string(4 - digits.size(), ' ') + digits;
  } else {
    line += " " + digits;
  }
  line += " at 00000000";
  std::uint32_t value = kResultLineValue;
  std::size_t pos = line.size();
  do {
    line[--pos] = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  return line + "\r\n";
}

int GleanerParseInteger(const std::string& text, int parameter, bool leadingBlanks) {
  const std::optional<int> value = GleanerTryParseInteger(text, leadingBlanks);
  if (!value) {
    throw EGleanerParameterError("parameter " + std::to_string(parameter) + ": \"" + text +
                                 "\" is not a valid whole number");
  }
  return *value;
}

std::optional<TGleanerOutcome> GleanerReadParameters(const std::vector<std::string>& args,
                                                     TGleanerPlatform& platform,
                                                     TGleanerSettings& s) {
  s = TGleanerSettings{};
  if (args.empty()) return Fail(platform, TGleanerHelp::General, kCodeNoArguments);

  const int count = static_cast<int>(args.size());
  for (int i = 1; i <= count && i <= kParameterCount; ++i) {
    const std::string& given = args[i - 1];
    const std::string text = GleanerTrim(given);
    if (text.empty()) continue;
    auto yesNo = [&](int& field) -> std::optional<TGleanerOutcome> {
      field = GleanerParseInteger(text, i, false);
      if (!IsYesNo(field)) return Fail(platform, TGleanerHelp::YesNo, kCodeYesNo);
      return std::nullopt;
    };
    std::optional<TGleanerOutcome> failed;
    switch (i) {
      case 1:
        s.FileName = text;
        if (GleanerCharCount(text) < kMinFileNameLength)
          failed = Fail(platform, TGleanerHelp::Parameter1, kCodeParameter1);
        break;
      case 2:
        s.Opt = GleanerParseInteger(text, i, false);
        if (s.Opt != 1 && s.Opt != 2) failed = Fail(platform, TGleanerHelp::Option, kCodeOption);
        break;
      case 3:
        failed = yesNo(s.hw);
        break;
      case 4:
        failed = yesNo(s.fast);
        break;
      case 5:
        s.target = text;
        if (text != "-" && GleanerCharCount(text) < kMinTargetLength)
          failed = Fail(platform, TGleanerHelp::Parameter5, kCodeParameter5);
        break;
      case 6:
        failed = yesNo(s.lspaces);
        break;
      case 7:
        s.ptitel = text;
        if (text != "-" && GleanerCharCount(text) < kMinTitleLength)
          failed = Fail(platform, TGleanerHelp::Parameter7, kCodeParameter7);
        break;
      case 8:
        failed = yesNo(s.pos);
        break;
      case 9:
        // Converted as given: blanks before the number pass, blanks after
        // it do not.
        s.page = GleanerParseInteger(given, i, true);
        if (s.page < 0 || s.page > kMaxPage)
          failed = Fail(platform, TGleanerHelp::Parameter9, kCodeParameter9);
        break;
      case 10:
        failed = yesNo(s.clock);
        break;
      case 11:
        failed = yesNo(s.blank);
        break;
      case 12:
        s.ende = GleanerParseInteger(text, i, false);
        if (s.ende < 0 || s.ende > kMaxTimeLimitSeconds)
          failed = Fail(platform, TGleanerHelp::Parameter12, kCodeParameter12);
        break;
      case 13:
        failed = yesNo(s.wlist);
        break;
    }
    if (failed) return failed;
  }

  // A file was asked for, but no target can have been given.
  if ((count == 3 || count == 4) && s.Opt == 1)
    return Fail(platform, TGleanerHelp::Parameter5, kCodeParameter5);
  if (s.Opt == 1 && s.target == "-")
    return Fail(platform, TGleanerHelp::Parameter5, kCodeParameter5);
  // Positions come only with record-based extraction.
  if (s.pos == 1 && s.fast == 1) s.fast = 0;
  if (!platform.FileExists(s.FileName)) return Code(kCodeNoFile);
  if (GleanerUpperAscii(s.FileName).find(".PDF") == std::string::npos) return Code(kCodeNotPDF);
  if (s.Opt == 1 && !s.target.empty() && s.target != "-") {
    const std::string folder = FolderPart(s.target);
    if (folder.empty() || !platform.DirectoryExists(folder)) return Code(kCodeNoTargetFolder);
    // The output must never overwrite the input: refuse the same name in
    // another letter case, and the same file under another spelling (./,
    // "..", symbolic or hard links).
    if (GleanerUpperAscii(s.target) == GleanerUpperAscii(s.FileName) ||
        platform.SameFile(s.target, s.FileName))
      return Code(kCodeTargetIsInput);
  }
  return std::nullopt;
}

TGleanerOutcome GleanerFinishPageCount(const TGleanerSettings& settings, int argumentCount,
                                       int lastError, int pageCount, TGleanerPlatform& platform) {
  if (lastError == kKestrelErrorNotPDF) return Code(kCodeNotPDF);
  if (lastError == kKestrelErrorPasswordRequired) return Code(kCodePassword);
  if (pageCount == 0) return Code(kCodeNoPagesCount);
  if (argumentCount == 2) {
    const std::string count = std::to_string(pageCount);
    if (settings.Opt == 2) {
      platform.ClearClipboard();
      platform.SetClipboardText(GleanerUtf8ToUtf16(count));
      return Code(kCodeTextWritten);
    }
    if (settings.Opt == 1) {
      // Always beside the input file, never the target parameter.
      platform.WriteWholeFile(settings.FileName + ".txt", count + "\r\n");
      return Code(kCodeTextWritten);
    }
  }
  return Code(pageCount);
}

TGleanerOutcome GleanerGetPDFPageCount(const TGleanerSettings& settings, int argumentCount,
                                       TGleanerPlatform& platform) {
  TAttributeGuard attributes(platform, settings.FileName);
  try {
    TKestrelPDF pdf;
    pdf.LoadFromFile(settings.FileName, u"");
    const int lastError = pdf.LastErrorCode();
    const int pageCount = pdf.PageCount();
    return GleanerFinishPageCount(settings, argumentCount, lastError, pageCount, platform);
  } catch (const std::exception&) {
    // The page-count function reports every failure after its load began
    // as code 0.
    return Code(0);
  }
}

TFolioSettings GleanerFolioSettings(const TGleanerSettings& settings, int argumentCount) {
  TFolioSettings folio;
  folio.Settings = settings;
  folio.ArgumentCount = argumentCount;
  TGleanerSettings& s = folio.Settings;
  if (s.target.empty()) s.target = "-";
  if (s.Opt == 1) folio.OutputFile = s.target;
  if (!s.ptitel.empty() && s.ptitel != "-") folio.PageTitle = s.ptitel;
  // Trimmed entries come only from record-based extraction.
  if (s.lspaces == 1) s.fast = 0;
  if (s.hw == 1) {
    // The change hash replaces the text, so nothing else may shape it.
    s.fast = 1;
    s.pos = s.wlist = s.page = s.clock = s.blank = s.lspaces = s.ende = 0;
    folio.PageTitle.clear();
  }
  return folio;
}

TGleanerOutcome GleanerGetFolioText(const TGleanerSettings& settings, int argumentCount,
                                    TGleanerPlatform& platform) {
  const TFolioSettings folio = GleanerFolioSettings(settings, argumentCount);
  TBusyGuard busy(platform, folio.Settings.clock == 1);
  TAttributeGuard attributes(platform, folio.Settings.FileName);
  const std::optional<int> code = GleanerRunExtraction(folio, platform);
  if (!code) return {0, false};
  return Code(*code);
}

TGleanerOutcome GleanerRun(const std::vector<std::string>& args, TGleanerPlatform& platform) {
  TGleanerSettings settings;
  if (auto stop = GleanerReadParameters(args, platform, settings)) return *stop;
  const int count = static_cast<int>(args.size());
  if (count <= 2) return GleanerGetPDFPageCount(settings, count, platform);
  return GleanerGetFolioText(settings, count, platform);
}
