// The text function's run: checks the document, walks its pages, shapes
// each page's text into output entries and hands them to the output step.
//
// The run reaches the engine through TFolioEngine, the few facade
// operations it calls, so that its logic can be exercised with a scripted
// engine; the program uses TKestrelFolioEngine over the real facade.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvidPDFLibrary1211.h"
#include "cli/GleanerPlatform.h"
#include "cli/GleanerSettings.h"

// The facade operations of one load, as the run uses them.
class TFolioEngine {
 public:
  virtual ~TFolioEngine() = default;
  // Loads with the empty password; 1 or 0.
  virtual int LoadFromFile(const std::string& fileName) = 0;
  virtual int LastErrorCode() = 0;
  virtual int PageCount() = 0;
  virtual int SecurityInfo(int securityItem) = 0;
  virtual int EncryptionStatus() = 0;
  virtual int Decrypt() = 0;
  virtual int SetOrigin(int origin) = 0;
  virtual int SelectPage(int pageNumber) = 0;
  virtual int CombineContentStreams() = 0;
  virtual std::u16string GetPageText(int extractOptions) = 0;
  // The input file's bytes as the loaded document holds them, or nullopt
  // when it holds none; the raw-file probes read these rather than the
  // file a second time.
  virtual std::optional<std::string_view> FileBytes() { return std::nullopt; }
  // Advice that a part of FileBytes will not be read again soon.
  virtual void ReleaseFileBytes(std::string_view part) { (void)part; }
};

// Makes a fresh engine object for each load.
using TFolioEngineFactory = std::function<std::unique_ptr<TFolioEngine>()>;

// The real facade behind TFolioEngine; owns it.
class TKestrelFolioEngine : public TFolioEngine {
 public:
  int LoadFromFile(const std::string& fileName) override {
    return FPDF.LoadFromFile(fileName, u"");
  }
  int LastErrorCode() override { return FPDF.LastErrorCode(); }
  int PageCount() override { return FPDF.PageCount(); }
  int SecurityInfo(int securityItem) override { return FPDF.SecurityInfo(securityItem); }
  int EncryptionStatus() override { return FPDF.EncryptionStatus(); }
  int Decrypt() override { return FPDF.Decrypt(); }
  int SetOrigin(int origin) override { return FPDF.SetOrigin(origin); }
  int SelectPage(int pageNumber) override { return FPDF.SelectPage(pageNumber); }
  int CombineContentStreams() override { return FPDF.CombineContentStreams(); }
  std::u16string GetPageText(int extractOptions) override {
    return FPDF.GetPageText(extractOptions);
  }
  std::optional<std::string_view> FileBytes() override {
    const std::string_view bytes = FPDF.SourceFileBytes();
    if (bytes.empty()) return std::nullopt;
    return bytes;
  }
  void ReleaseFileBytes(std::string_view part) override { FPDF.ReleaseSourceFileBytes(part); }

 private:
  TKestrelPDF FPDF;
};

// Where the page walk puts what it makes, as each page completes, so that
// a long document's text need not be held whole.
class TFolioSink {
 public:
  virtual ~TFolioSink() = default;
  // The next output entry.
  virtual void Entry(std::u16string entry) = 0;
  // The next digits of the change-hash text (with hw = 1).
  virtual void HashDigits(std::string_view digits) = 0;
};

// What the page walk collects for the output step.
struct TFolioText {
  std::vector<std::u16string> Entries;  // in output order
  bool TextFound = false;               // some page yielded text that is not blank
  std::string HashText;                 // change-hash text (decimal digits), with hw = 1
};

// Runs the text extraction for `folio`. Returns the result code, or nullopt
// when the run sets none (no output channel: the text goes nowhere). Fails by
// exception on unexpected errors. The caller handles the input file's
// attributes and the busy indicator.
std::optional<int> GleanerRunExtraction(const TFolioSettings& folio, TGleanerPlatform& platform);
std::optional<int> GleanerRunExtraction(const TFolioSettings& folio, TGleanerPlatform& platform,
                                        const TFolioEngineFactory& makeEngine);

// The check load: the code that refuses the document, or nullopt.
std::optional<int> GleanerCheckDocument(const TFolioSettings& folio, TGleanerPlatform& platform,
                                        TFolioEngine& engine);

// The page walk on a loaded (extraction) engine, its entries and hash text
// collected.
TFolioText GleanerExtractPages(const TFolioSettings& folio, TGleanerPlatform& platform,
                               TFolioEngine& engine);
// The same, handing entries and hash digits to `sink` as the pages complete;
// true when some page yielded text that is not blank.
bool GleanerExtractPages(const TFolioSettings& folio, TGleanerPlatform& platform,
                         TFolioEngine& engine, TFolioSink& sink);

// Every run of blanks (U+0020) shrunk to one blank.
std::u16string GleanerCollapseBlanks(std::u16string_view text);

// The lines of a page's records: split at CR LF, CR or LF. Empty lines,
// the one after the final line end included, are dropped: they hold no
// record.
std::vector<std::u16string_view> GleanerRecordLines(std::u16string_view text);

// The record form's entry of one record line: its last field without the
// quotes, cut after the first `,"` (the one that opens the text field,
// since the font name's closing quote is followed by a comma only after
// it) and before the line's last character.
std::u16string GleanerRecordEntry(std::u16string_view line);

// The position form's entry of one record line: page key, ";", count key,
// ";", row key, ";", column key, a double quote, and the record's text.
std::u16string GleanerPositionEntry(std::u16string_view line, std::u16string_view pageKey,
                                    std::u16string_view countKey);

// The last five characters of "00000" followed by `digits`.
std::u16string GleanerFiveDigitKey(std::u16string_view digits);

// The position form's output list: sorted, refusing an entry equal to one it
// already holds when letter case is ignored (the first one is kept).
// Entries compare by UTF-16 code unit after simple case folding, so the
// order is the same on every machine whatever the locale, and a page's title
// entry (keys then CR LF) sorts before its records (keys then ";").
//
// Every entry starts with the five-digit key of its page, so the pages'
// entries follow each other in the order of their keys: as long as the keys
// grow with the page number (pages 1 to 99999), each page's entries can be
// sorted and written when the page completes.
class TGleanerPositionList {
 public:
  void Add(std::u16string entry);
  // The entries, sorted, duplicates removed; the list is empty afterwards.
  std::vector<std::u16string> Take();

 private:
  // Folded key and entry, in insertion order; sorted once at the end, so
  // a page of many words costs n log n instead of one insertion each.
  std::vector<std::pair<std::u16string, std::u16string>> FItems;
};
