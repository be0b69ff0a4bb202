// Peak memory of extracting a long document: a generated document of small
// pages (one shared font, one short content stream per page) is extracted
// whole by `gleaner FILE 1 1 1 OUT` (the change hash, so that the output
// held for the file stays a few bytes), at 1,000, 10,000 and 100,000 pages.
// Memory should follow the largest page, not the page count: the peaks
// (counter peak_MB, the child's maximum resident set) stay within a few
// per cent of each other. load_MB is the peak of counting the same
// document's pages (`gleaner FILE`), which loads it and reads no page:
// what the document's own tables take (one entry per object), so
// over_load_MB, the extraction's part, is what pages cost.
//
//   build/bench/bench_long_document_memory_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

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

void PeakMemory(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const std::string stem = "/tmp/gleaner-bench-long-" + std::to_string(::getpid());
  const std::string file = stem + ".pdf";
  const std::string out = stem + ".txt";
  std::ofstream(file, std::ios::binary) << MakeDocument(pages);
  // Runs gleaner with `args` after the file name; its exit status and peak.
  const auto run = [&file](std::vector<const char*> args, long& peakKB) {
    args.insert(args.begin(), {GLEANER_EXE, file.c_str()});
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, STDOUT_FILENO);
      ::execv(GLEANER_EXE, const_cast<char* const*>(args.data()));
      ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    peakKB = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  long peakKB = 0;
  long loadKB = 0;
  for (auto _ : state) {
    if (run({"1", "1", "1", out.c_str()}, peakKB) != 1) {
      state.SkipWithError("gleaner did not extract the document");
      break;
    }
    state.PauseTiming();
    run({}, loadKB);  // the page count: its status is the count's low byte
    state.ResumeTiming();
  }
  ::unlink(file.c_str());
  ::unlink(out.c_str());
  state.counters["peak_MB"] = static_cast<double>(peakKB) / 1024.0;
  state.counters["load_MB"] = static_cast<double>(loadKB) / 1024.0;
  state.counters["over_load_MB"] = static_cast<double>(peakKB - loadKB) / 1024.0;
  state.counters["pages"] = pages;
}

BENCHMARK(PeakMemory)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
