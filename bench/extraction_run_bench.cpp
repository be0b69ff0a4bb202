// What the text function's run adds to the engine: for each real document,
// the whole process `gleaner FILE 1 0 1 out.txt` (two loads, the raw-file
// probes, the page walk and the output file) next to the engine alone
// (one load, then SelectPage, CombineContentStreams and GetPageText(7) per
// page), and the text function run in this process (no process start-up).
// Each reports seconds per page; the run's share is 1 - engine / run.
//
//   build/bench/bench_extraction_run_bench [--benchmark_filter=...]
//
// Documents: the colon-separated list in GLEANER_BENCH_PDFS, else the
// LaTeX manuals of the Debian package texlive-latex-base-doc.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "CorvidPDFLibrary1211.h"
#include "cli/GleanerCommandLine.h"
#include "cli/GleanerExtractionRun.h"
#include "cli/GleanerPlatform.h"

namespace {

std::vector<std::string> Documents() {
  std::vector<std::string> files;
  if (const char* list = std::getenv("GLEANER_BENCH_PDFS")) {
    std::stringstream in(list);
    for (std::string file; std::getline(in, file, ':');)
      if (!file.empty()) files.push_back(file);
    return files;
  }
  for (const char* name :
       {"base/source2e.pdf", "base/usrguide.pdf", "base/clsguide.pdf", "base/fntguide.pdf"})
    files.push_back(std::string("/usr/share/doc/texlive-doc/latex/") + name);
  return files;
}

int PageCount(const std::string& file) {
  TKestrelPDF pdf;
  return pdf.LoadFromFile(file, u"") == 1 ? pdf.PageCount() : 0;
}

void EngineOnly(benchmark::State& state, const std::string& file) {
  const int pages = PageCount(file);
  std::size_t characters = 0;
  for (auto _ : state) {
    TKestrelPDF pdf;
    pdf.LoadFromFile(file, u"");
    pdf.SetOrigin(1);
    for (int p = 1; p <= pages; ++p) {
      pdf.SelectPage(p);
      pdf.CombineContentStreams();
      characters += pdf.GetPageText(7).size();
    }
  }
  benchmark::DoNotOptimize(characters);
  state.counters["s/page"] =
      benchmark::Counter(static_cast<double>(pages) * state.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The text function in this process, from the parameters to the output
// file: the engine's share without process start-up.
void RunInProcess(benchmark::State& state, const std::string& file) {
  const int pages = PageCount(file);
  const std::string out = "/tmp/gleaner-bench-run-" + std::to_string(::getpid()) + ".txt";
  TGleanerLinuxPlatform platform;
  TGleanerSettings settings;
  const std::vector<std::string> args = {file, "1", "0", "1", out};
  if (GleanerReadParameters(args, platform, settings)) {
    state.SkipWithError("parameters refused");
    return;
  }
  const TFolioSettings folio = GleanerFolioSettings(settings, static_cast<int>(args.size()));
  for (auto _ : state) benchmark::DoNotOptimize(GleanerRunExtraction(folio, platform));
  ::unlink(out.c_str());
  state.counters["s/page"] =
      benchmark::Counter(static_cast<double>(pages) * state.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void WholeProcess(benchmark::State& state, const std::string& file) {
  const int pages = PageCount(file);
  const std::string out = "/tmp/gleaner-bench-run-" + std::to_string(::getpid()) + ".txt";
  for (auto _ : state) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The result line is not wanted here.
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, STDOUT_FILENO);
      ::execl(GLEANER_EXE, GLEANER_EXE, file.c_str(), "1", "0", "1", out.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 1 && WEXITSTATUS(status) != 9)) {
      state.SkipWithError("gleaner did not extract the document");
      break;
    }
  }
  ::unlink(out.c_str());
  state.counters["s/page"] =
      benchmark::Counter(static_cast<double>(pages) * state.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
  for (const std::string& file : Documents()) {
    if (PageCount(file) == 0) continue;
    const std::string name = file.substr(file.rfind('/') + 1);
    benchmark::RegisterBenchmark(("EngineOnly/" + name).c_str(), EngineOnly, file)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("RunInProcess/" + name).c_str(), RunInProcess, file)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("WholeProcess/" + name).c_str(), WholeProcess, file)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
