// Memory of one long extraction as it walks the pages: a generated document
// of 100,000 small pages (one shared font, one short content stream per
// page) is extracted whole by the text function, and the peak resident set
// (VmHWM) is read as the run passes page 1,000, page 10,000 and the end.
// What a page decodes must go when the page is done, so memory follows the
// largest page, not the page count: the three peaks stay within a few per
// cent of each other, growth (at_100000_MB / at_1000_MB) at most 1.10.
//
// load_MB is the peak when page 1 is selected, after the document's load
// (its tables hold one entry per object, by design). On this document the
// load's peak is above what the walk holds, so the peaks alone would hide
// a slow growth under it: heap_1000_MB, heap_10000_MB and heap_99999_MB
// are the heap in use once page 1,000, then 10,000, is done and when the
// last page is selected, and heap_B_per_page the growth per page from page
// 10,000 on. The output's buffer fills to its flush size in the first
// few thousand pages of the record form (a few hundred KB, then flat);
// the peak can also rise by a piece of the mapped input
// file that the kernel maps whole (2 MB) until the walk next gives the
// file's pages back. Neither grows with the page count.
//
// The run is the program's own (GleanerRunExtraction, parameters as on
// the command line), in a forked child so that the peak is the run's
// alone; its engine is the real one, wrapped so that selecting a page
// takes the figures first. Forms: Lines (`gleaner FILE 1 0 1 OUT`),
// Records (`1 0 0`) and ChangeHash (`1 1 1`, a few digits per page). The
// position form is left out: past 99,999 pages its page keys wrap, so the
// run holds every position entry to the end, by design.
//
//   build/bench/bench_long_document_memory_bench [--benchmark_filter=Lines]
//
// Build it Release or RelWithDebInfo; a sanitizer build's figures mean
// nothing here.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/GleanerCommandLine.h"
#include "cli/GleanerExtractionRun.h"
#include "cli/GleanerPlatform.h"

namespace {

constexpr int kPages = 100000;
constexpr int kFirstMark = 1000;
constexpr int kSecondMark = 10000;

// A document of Pages pages, objects 1 catalogue, 2 page tree root, 3 font,
// then a page dictionary and its content stream per page.
std::string MakeDocument(int Pages) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  kids.reserve(static_cast<std::size_t>(Pages) * 12);
  for (int p = 0; p < Pages; ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
  object("<< /Type /Pages /Count " + std::to_string(Pages) + " /Kids [" + kids + "] >>");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int p = 0; p < Pages; ++p) {
    const int contents = 5 + 2 * p;
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
           ">> >> /Contents " +
           std::to_string(contents) + " 0 R >>");
    const std::string text = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(p + 1) +
                             " of a long document) Tj 0 -14 Td (A second line) Tj ET";
    object("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (const std::size_t at : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// This process's peak resident set in KB (VmHWM), or -1.
long PeakKB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// What one run sends back, in KB; -1 where the run did not get there.
struct TMarks {
  long Load = -1;      // peak when page 1 is selected
  long AtFirst = -1;   // peak once page kFirstMark is done
  long AtSecond = -1;  // peak once page kSecondMark is done
  long AtEnd = -1;     // peak after the run
  // The heap in use once page kFirstMark, then kSecondMark, is done and
  // when the last page is selected: the peak hides what the walk keeps
  // below the load's own peak, this does not.
  long HeapAtFirst = -1;
  long HeapAtSecond = -1;
  long HeapAtLast = -1;
  int Code = -1;  // the run's result code
};

long HeapInUseKB() { return static_cast<long>(::mallinfo2().uordblks / 1024); }

// The real engine, taking the figures as pages are selected.
class TMarkingEngine : public TKestrelFolioEngine {
 public:
  explicit TMarkingEngine(TMarks& marks) : FMarks(marks) {}
  int SelectPage(int pageNumber) override {
    const int done = pageNumber - 1;
    if (pageNumber == 1) FMarks.Load = PeakKB();
    if (done == kFirstMark) {
      FMarks.AtFirst = PeakKB();
      FMarks.HeapAtFirst = HeapInUseKB();
    }
    if (done == kSecondMark) {
      FMarks.AtSecond = PeakKB();
      FMarks.HeapAtSecond = HeapInUseKB();
    }
    if (pageNumber == kPages) FMarks.HeapAtLast = HeapInUseKB();
    return TKestrelFolioEngine::SelectPage(pageNumber);
  }

 private:
  TMarks& FMarks;
};

// The generated document's file, written when first asked for and used by
// every form.
std::string GDocumentFile;
const std::string& DocumentFile() {
  if (GDocumentFile.empty()) {
    GDocumentFile = "/tmp/gleaner-bench-long-" + std::to_string(::getpid()) + ".pdf";
    std::ofstream(GDocumentFile, std::ios::binary) << MakeDocument(kPages);
  }
  return GDocumentFile;
}

// One extraction of the document with `params` after the file name, in a
// forked child; its peaks.
TMarks RunInChild(const std::vector<std::string>& params) {
  const std::string out = "/tmp/gleaner-bench-long-" + std::to_string(::getpid()) + ".txt";
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeEnds[0]);
    TMarks marks;
    TGleanerLinuxPlatform platform;
    TGleanerSettings settings;
    std::vector<std::string> args = {DocumentFile()};
    args.insert(args.end(), params.begin(), params.end());
    args.push_back(out);
    if (!GleanerReadParameters(args, platform, settings)) {
      const TFolioSettings folio = GleanerFolioSettings(settings, static_cast<int>(args.size()));
      const std::optional<int> code = GleanerRunExtraction(
          folio, platform, [&marks] { return std::make_unique<TMarkingEngine>(marks); });
      marks.Code = code.value_or(-1);
      marks.AtEnd = PeakKB();
    }
    const bool sent = ::write(pipeEnds[1], &marks, sizeof marks) == sizeof marks;
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  TMarks marks;
  if (pid < 0 || ::read(pipeEnds[0], &marks, sizeof marks) != sizeof marks) marks = TMarks{};
  ::close(pipeEnds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  ::unlink(out.c_str());
  return marks;
}

void PeakAsPagesPass(benchmark::State& state, const std::vector<std::string>& params) {
  DocumentFile();  // written before the timing starts
  TMarks marks;
  for (auto _ : state) marks = RunInChild(params);
  if (marks.Code != 1 || marks.AtFirst <= 0 || marks.AtSecond <= 0 || marks.AtEnd <= 0) {
    state.SkipWithError("the run did not extract the document");
    return;
  }
  const auto mb = [](long kb) { return static_cast<double>(kb) / 1024.0; };
  state.counters["load_MB"] = mb(marks.Load);
  state.counters["at_1000_MB"] = mb(marks.AtFirst);
  state.counters["at_10000_MB"] = mb(marks.AtSecond);
  state.counters["at_100000_MB"] = mb(marks.AtEnd);
  state.counters["growth"] = static_cast<double>(marks.AtEnd) / static_cast<double>(marks.AtFirst);
  state.counters["heap_1000_MB"] = mb(marks.HeapAtFirst);
  state.counters["heap_10000_MB"] = mb(marks.HeapAtSecond);
  state.counters["heap_99999_MB"] = mb(marks.HeapAtLast);
  state.counters["heap_B_per_page"] = static_cast<double>(marks.HeapAtLast - marks.HeapAtSecond) *
                                      1024.0 / (kPages - 1 - kSecondMark);
}

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const char* Name;
    std::vector<std::string> Params;
  } forms[] = {
      {"Lines", {"1", "0", "1"}},
      {"Records", {"1", "0", "0"}},
      {"ChangeHash", {"1", "1", "1"}},
  };
  for (const auto& form : forms)
    benchmark::RegisterBenchmark((std::string("PeakAsPagesPass/") + form.Name).c_str(),
                                 PeakAsPagesPass, form.Params)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!GDocumentFile.empty()) ::unlink(GDocumentFile.c_str());
  return 0;
}
