// Whole-document fuzzing through the text function's run: the check load,
// the raw-file probes, the page walk in every form (lines, records,
// positions, words), the change hash, one page and all pages, and the
// output step, with the document in memory and a platform that keeps
// nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CorvidPDFLibrary1211.h"
#include "cli/GleanerCommandLine.h"
#include "cli/GleanerExtractionRun.h"

namespace {

// Pages walked at most per run: a page tree that reuses its nodes can hold
// billions of real pages in a few hundred bytes.
constexpr int kMaxPagesVisited = 200;

// The facade over the input bytes instead of a file.
class TMemoryEngine : public TFolioEngine {
 public:
  explicit TMemoryEngine(const std::string& bytes) : FBytes(bytes) {}
  int LoadFromFile(const std::string&) override {
    std::istringstream in(FBytes);
    return FPDF.LoadFromStream(in, u"");
  }
  int LastErrorCode() override { return FPDF.LastErrorCode(); }
  int PageCount() override { return std::min(FPDF.PageCount(), kMaxPagesVisited); }
  int SecurityInfo(int item) override { return FPDF.SecurityInfo(item); }
  int EncryptionStatus() override { return FPDF.EncryptionStatus(); }
  int Decrypt() override { return FPDF.Decrypt(); }
  int SetOrigin(int origin) override { return FPDF.SetOrigin(origin); }
  int SelectPage(int page) override { return FPDF.SelectPage(page); }
  int CombineContentStreams() override { return FPDF.CombineContentStreams(); }
  std::u16string GetPageText(int option) override { return FPDF.GetPageText(option); }

 private:
  const std::string& FBytes;
  TKestrelPDF FPDF;
};

class TMemoryPlatform : public TGleanerPlatform {
 public:
  explicit TMemoryPlatform(const std::string& bytes) : FBytes(bytes) {}
  void ShowHelp(const std::string&) override {}
  bool FileExists(const std::string&) override { return true; }
  bool DirectoryExists(const std::string&) override { return true; }
  bool SameFile(const std::string&, const std::string&) override { return false; }
  std::optional<std::int64_t> FileSize(const std::string&) override {
    return static_cast<std::int64_t>(FBytes.size());
  }
  std::optional<std::string> ReadWholeFile(const std::string&) override { return FBytes; }
  void WriteWholeFile(const std::string&, const std::string&) override {}
  std::optional<std::uint32_t> GetFileAttributes(const std::string&) override { return 0644; }
  void ClearFileAttributes(const std::string&) override {}
  void RestoreFileAttributes(const std::string&, std::uint32_t) override {}
  void ClearClipboard() override {}
  void SetClipboardText(const std::u16string&) override {}
  void BeginBusy() override {}
  void ShowProgress(int, int) override {}
  void EndBusy() override {}
  std::uint64_t TickCount() override { return 0; }

 private:
  const std::string& FBytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TMemoryPlatform platform(bytes);
  const TFolioEngineFactory factory = [&bytes] { return std::make_unique<TMemoryEngine>(bytes); };
  // Parameters 2 to 13 of each run (file output; the file name is fixed).
  static const std::vector<std::string> runs[] = {
      {"1", "0", "1", "out/t.txt", "0", "page", "0", "0", "0", "1"},    // lines, titles, blanks
      {"1", "0", "0", "out/t.txt", "1", "page", "0", "0", "0", "0"},    // records, trimmed
      {"2", "0", "0", "-", "0", "page", "1", "0", "0", "0", "0", "1"},  // positions, words
      {"2", "0", "0", "-", "0", "-", "1", "2", "0", "1"},               // one page, positions
      {"1", "0", "1", "out/t.txt", "0", "page", "0", "1"},              // one page, lines
      {"1", "1", "1", "out/t.txt"},                                     // change hash
  };
  for (const auto& run : runs) {
    std::vector<std::string> args = {"in.pdf"};
    args.insert(args.end(), run.begin(), run.end());
    TGleanerSettings settings;
    if (GleanerReadParameters(args, platform, settings)) continue;
    const TFolioSettings folio = GleanerFolioSettings(settings, static_cast<int>(args.size()));
    const std::optional<int> code = GleanerRunExtraction(folio, platform, factory);
    // A refused document ends every run the same way.
    if (code && *code != 1 && *code != 9) break;
  }
  return 0;
}
