#include "cli/GleanerExtractionRun.h"

#include <algorithm>

#include "CorvidPDFLibraryExtractionOptions.h"
#include "cli/GleanerCodes.h"
#include "cli/GleanerOutput.h"
#include "cli/GleanerRawProbes.h"
#include "cli/GleanerText.h"

namespace {

// Coordinates measured from the top left corner: rows grow down the page.
constexpr int kOriginTopLeft = 1;
// The open-password answer of SecurityInfo(1) that the run refuses.
constexpr int kSecurityOpenPassword = 3;
constexpr std::uint64_t kMillisecondsPerSecond = 1000;
// Pages extracted between two releases of the mapped input file (a chosen
// value: a page's own objects rarely take more than a few pages of the file).
constexpr int kPagesPerFileRelease = 8;

// The last page whose five-digit key is its number: the keys of later pages
// start again from 00000, so their position entries sort among earlier ones.
constexpr int kLastPageKey = 99999;

constexpr std::u16string_view kCRLF = u"\r\n";

enum class TFolioForm { Lines, Position, Record };

std::u16string Widen(std::string_view text) {
  // Numbers and the title text: the title comes from a UTF-8 argument.
  return GleanerUtf8ToUtf16(std::string(text));
}

std::u16string Decimal(std::int64_t value) { return Widen(std::to_string(value)); }

// Position of `mark` in `text` as a 1-based position, 0 when missing, so
// that cutting with a missing mark behaves as for a mark just before the
// text.
std::size_t Pos(std::u16string_view mark, std::u16string_view text) {
  const std::size_t at = text.find(mark);
  return at == std::u16string_view::npos ? 0 : at + 1;
}

// Characters `from` (0-based) up to the end, empty when `from` lies beyond.
std::u16string_view From(std::u16string_view text, std::size_t from) {
  return from >= text.size() ? std::u16string_view() : text.substr(from);
}

// The part of `text` before the character at 1-based `pos`; empty when the
// mark was missing (pos 0).
std::u16string_view Before(std::u16string_view text, std::size_t pos) {
  return pos <= 1 ? std::u16string_view() : text.substr(0, pos - 1);
}

// The text of a record line from 0-based `from` to one character before the
// line's end.
std::u16string CutToLastButOne(std::u16string_view text, std::size_t from) {
  if (text.size() < from + 1) return {};
  return std::u16string(text.substr(from, text.size() - from - 1));
}

class TPageWalk {
 public:
  TPageWalk(const TFolioSettings& folio, TGleanerPlatform& platform, TFolioEngine& engine,
            TFolioSink& sink)
      : FSettings(folio.Settings), FPlatform(platform), FEngine(engine), FSink(sink) {
    if (FSettings.fast == 1)
      FForm = TFolioForm::Lines;
    else if (FSettings.pos == 1)
      FForm = TFolioForm::Position;
    else
      FForm = TFolioForm::Record;
    FTitle = Widen(folio.PageTitle);
  }

  // Walks the pages; true when some page yielded text that is not blank.
  bool Run() {
    const bool hash = FSettings.hw == 1;
    if (hash) {
      const std::optional<std::int64_t> size = FPlatform.FileSize(FSettings.FileName);
      FSink.HashDigits(std::to_string(size.value_or(0)));
    }
    if (FEngine.EncryptionStatus() > 0) FEngine.Decrypt();
    FEngine.SetOrigin(kOriginTopLeft);
    FCount = FEngine.PageCount();
    int page = FSettings.page;
    if (page > FCount) page = 0;  // a page that does not exist: the whole document
    FSinglePage = page > 0;
    FPositionsPerPage = FSinglePage || FCount <= kLastPageKey;
    if (FSinglePage) {
      Page(page);
    } else {
      FStart = FPlatform.TickCount();
      // A page that cannot be selected ends the walk: a /Count larger than
      // the pages the tree holds must not make the loop, the entries and
      // the hash text run on for the stated count.
      for (int p = 1; p <= FCount; ++p) {
        if (!Page(p)) break;
      }
    }
    if (hash) FSink.HashDigits(std::to_string(FCount));
    TakePositions();
    return FTextFound;
  }

 private:
  bool TimeIsUp() {
    if (FSinglePage || FSettings.ende <= 0) return false;
    const std::uint64_t elapsed = (FPlatform.TickCount() - FStart) / kMillisecondsPerSecond;
    return elapsed > static_cast<std::uint64_t>(FSettings.ende);
  }

  // One page; false when the walk stops after (or instead of) it.
  bool Page(int p) {
    // The file's pages that earlier pages touched are given back every
    // kPagesPerFileRelease pages: the next pages read their own objects,
    // and read them again if they share them. Giving the whole file back
    // before every page cost a long manual a tenth of its time in system
    // calls and in faults on objects its pages share.
    if (FReleased++ % kPagesPerFileRelease == 0)
      if (const std::optional<std::string_view> bytes = FEngine.FileBytes())
        FEngine.ReleaseFileBytes(*bytes);
    if (FEngine.SelectPage(p) != 1) return false;
    if (FSettings.clock == 1) FPlatform.ShowProgress(p, FCount);
    FEngine.CombineContentStreams();
    const std::u16string number = Decimal(p);
    const std::u16string count = Decimal(FCount);
    const bool titled = !FTitle.empty();
    if (FForm == TFolioForm::Lines) {
      std::u16string text;
      if (titled) {
        text = std::u16string(kCRLF) + FTitle + u" " + number;
        if (!FSinglePage) text += u" / " + count;
        text += std::u16string(kCRLF) + std::u16string(kCRLF);
      }
      const std::u16string page = FEngine.GetPageText(kKPLPageTextLines);
      if (FSettings.hw == 1) FSink.HashDigits(std::to_string(page.size()));
      Found(page);
      text += page;
      text += kCRLF;
      if (FSettings.blank == 1) text = GleanerCollapseBlanks(text);
      // The page during which the limit passed is left out.
      if (TimeIsUp()) return false;
      FSink.Entry(std::move(text));
      return true;
    }

    const std::u16string pageKey = GleanerFiveDigitKey(number);
    const std::u16string countKey = GleanerFiveDigitKey(count);
    if (FForm == TFolioForm::Record) {
      if (titled)
        FSink.Entry(std::u16string(kCRLF) + FTitle + u" " + number + u" / " + count +
                    std::u16string(kCRLF));
    } else if (titled) {
      const std::u16string keys = pageKey + u";" + countKey;
      FPositions.Add(keys + std::u16string(kCRLF) + keys + u"; " + FTitle + u" " + number + u" / " +
                     count + std::u16string(kCRLF) + keys);
    }
    std::u16string page =
        FEngine.GetPageText(FSettings.wlist == 1 ? kKPLPageTextWordRecords : kKPLPageTextRecords);
    Found(page);
    if (FSettings.blank == 1) page = GleanerCollapseBlanks(page);
    for (const std::u16string_view line : GleanerRecordLines(page)) {
      if (FForm == TFolioForm::Record)
        FSink.Entry(GleanerRecordEntry(line));
      else
        FPositions.Add(GleanerPositionEntry(line, pageKey, countKey));
    }
    if (FPositionsPerPage) TakePositions();
    // The page during which the limit passed is kept.
    return !TimeIsUp();
  }

  void Found(const std::u16string& page) {
    if (!FTextFound && !GleanerTrimmedView(page).empty()) FTextFound = true;
  }

  // The position entries held, sorted, to the sink.
  void TakePositions() {
    if (FForm != TFolioForm::Position) return;
    for (std::u16string& entry : FPositions.Take()) FSink.Entry(std::move(entry));
  }

  const TGleanerSettings& FSettings;
  TGleanerPlatform& FPlatform;
  TFolioEngine& FEngine;
  TFolioSink& FSink;
  TFolioForm FForm = TFolioForm::Lines;
  std::u16string FTitle;
  int FCount = 0;
  int FReleased = 0;  // pages begun, for kPagesPerFileRelease
  bool FSinglePage = false;
  // Position entries are written as each page completes; else they are held
  // to the end, as the keys of pages past kLastPageKey sort among earlier ones.
  bool FPositionsPerPage = true;
  bool FTextFound = false;
  std::uint64_t FStart = 0;
  TGleanerPositionList FPositions;
};

}  // namespace

std::u16string GleanerCollapseBlanks(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    if (c == u' ' && !out.empty() && out.back() == u' ') continue;
    out.push_back(c);
  }
  return out;
}

std::vector<std::u16string_view> GleanerRecordLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    if (end > start) lines.push_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n')
      ++end;
    start = end + 1;
  }
  return lines;
}

std::u16string GleanerRecordEntry(std::u16string_view line) {
  // A line without `,"` is cut as if the mark stood at position 0.
  return CutToLastButOne(line, Pos(u",\"", line) + 1);
}

std::u16string GleanerFiveDigitKey(std::u16string_view digits) {
  std::u16string key = u"00000";
  key += digits;
  return key.substr(key.size() - 5);
}

std::u16string GleanerPositionEntry(std::u16string_view line, std::u16string_view pageKey,
                                    std::u16string_view countKey) {
  // After the colour's "#": colour digits, size, then the first corner's x
  // and y. A missing mark counts as position 0, so the cut starts at the
  // beginning and the field before it is empty.
  std::u16string_view rest = From(line, Pos(u"#", line));
  for (int skip = 0; skip < 2; ++skip) rest = From(rest, Pos(u",", rest));
  const std::size_t xEnd = Pos(u",", rest);
  std::u16string_view x = Before(rest, xEnd);
  rest = From(rest, xEnd);
  const std::size_t yEnd = Pos(u",", rest);
  std::u16string_view y = Before(rest, yEnd);
  rest = From(rest, yEnd);
  // Whole units: the part before the decimal point.
  if (const std::size_t dot = Pos(u".", x)) x = Before(x, dot);
  if (const std::size_t dot = Pos(u".", y)) y = Before(y, dot);

  std::u16string entry(pageKey);
  entry += u";";
  entry += countKey;
  entry += u";";
  entry += GleanerFiveDigitKey(y);
  entry += u";";
  entry += GleanerFiveDigitKey(x);
  entry += u"\"";
  // The line's last character is the text field's closing quote.
  entry += CutToLastButOne(rest, Pos(u"\"", rest));
  return entry;
}

void TGleanerPositionList::Add(std::u16string entry) {
  std::u16string key = GleanerCaseFold(entry);
  FItems.emplace_back(std::move(key), std::move(entry));
}

std::vector<std::u16string> TGleanerPositionList::Take() {
  // Stable: of entries equal when case is ignored the first added comes
  // first, and is the one kept.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::u16string> out;
  out.reserve(FItems.size());
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (i > 0 && FItems[i].first == FItems[i - 1].first) continue;
    out.push_back(std::move(FItems[i].second));
  }
  FItems.clear();
  return out;
}

std::optional<int> GleanerCheckDocument(const TFolioSettings& folio, TGleanerPlatform& platform,
                                        TFolioEngine& engine) {
  const std::string& fileName = folio.Settings.FileName;
  const int loaded = engine.LoadFromFile(fileName);
  const int error = engine.LastErrorCode();
  if (error == kKestrelErrorNotPDF) return kCodeNotPDF;
  if (error == kKestrelErrorPasswordRequired) return kCodePassword;
  if (loaded < 1) return kCodeNotPDF;
  if (engine.PageCount() == 0) return kCodeNoPagesText;
  if (engine.SecurityInfo(1) == kSecurityOpenPassword) return kCodePassword;
  if (engine.EncryptionStatus() > 0) engine.Decrypt();
  // The probes look at the bytes the engine loaded, reporting what they
  // have passed so that the file is not in memory all at once; an engine
  // that holds none has the file read here. A missing file passes both.
  std::optional<std::string> read;
  std::optional<std::string_view> bytes = engine.FileBytes();
  if (!bytes) {
    read = platform.ReadWholeFile(fileName);
    if (read) bytes = *read;
  }
  if (!bytes) return std::nullopt;
  const TGleanerProbeRelease release = [&](std::size_t begin, std::size_t end) {
    if (!read) engine.ReleaseFileBytes(bytes->substr(begin, end - begin));
  };
  std::optional<int> refused;
  if (GleanerProbeCyrillicDifferences(*bytes, release)) {
    refused = kCodeProbeCyrillic;
  } else if (GleanerProbeJapaneseKoreanCMaps(*bytes, release)) {
    refused = kCodeProbeCJK;
  }
  // The probes have read the whole file; the pages extraction needs are
  // read again when it touches them.
  release(0, bytes->size());
  return refused;
}

namespace {

// Entries and hash text collected for the output step.
class TFolioCollector : public TFolioSink {
 public:
  explicit TFolioCollector(TFolioText& text) : FText(text) {}
  void Entry(std::u16string entry) override { FText.Entries.push_back(std::move(entry)); }
  void HashDigits(std::string_view digits) override { FText.HashText += digits; }

 private:
  TFolioText& FText;
};

// Without an output channel the text goes nowhere.
class TFolioDiscard : public TFolioSink {
 public:
  void Entry(std::u16string) override {}
  void HashDigits(std::string_view) override {}
};

}  // namespace

bool GleanerExtractPages(const TFolioSettings& folio, TGleanerPlatform& platform,
                         TFolioEngine& engine, TFolioSink& sink) {
  return TPageWalk(folio, platform, engine, sink).Run();
}

TFolioText GleanerExtractPages(const TFolioSettings& folio, TGleanerPlatform& platform,
                               TFolioEngine& engine) {
  TFolioText text;
  TFolioCollector collector(text);
  text.TextFound = GleanerExtractPages(folio, platform, engine, collector);
  return text;
}

std::optional<int> GleanerRunExtraction(const TFolioSettings& folio, TGleanerPlatform& platform,
                                        const TFolioEngineFactory& makeEngine) {
  // The document loaded for the checks is the one extracted: a second
  // load of the same file would only repeat the parse, which is most of
  // what the run adds to the engine's own time on long documents.
  std::unique_ptr<TFolioEngine> engine = makeEngine();
  if (const std::optional<int> refused = GleanerCheckDocument(folio, platform, *engine))
    return refused;
  switch (folio.Settings.Opt) {
    case 1:
      // The file is written as the pages complete.
      return GleanerExtractToFile(folio, platform, *engine);
    case 2: {
      // The clipboard takes the text whole, once the document is closed.
      TFolioText text = GleanerExtractPages(folio, platform, *engine);
      engine.reset();
      return GleanerWriteOutput(folio, text, platform);
    }
    default: {
      // Without an output channel the text goes nowhere and no code is set.
      TFolioDiscard discard;
      GleanerExtractPages(folio, platform, *engine, discard);
      return std::nullopt;
    }
  }
}

std::optional<int> GleanerRunExtraction(const TFolioSettings& folio, TGleanerPlatform& platform) {
  return GleanerRunExtraction(folio, platform,
                              [] { return std::make_unique<TKestrelFolioEngine>(); });
}
