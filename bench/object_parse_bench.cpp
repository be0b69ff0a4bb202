// Object-syntax parser throughput on a large generated object text: one
// ~10 MB array of page-like dictionaries with nested arrays, references,
// names, strings and real numbers. Reported as bytes/s (MB/s). Also many
// small annotation dictionaries parsed one by one.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "reading/CorvidPDFLibraryStructure.h"

namespace {

std::string MakeObjectText(std::size_t targetBytes) {
  std::string text = "[\n";
  for (int i = 0; text.size() < targetBytes; ++i) {
    text += "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /CropBox [0.5 0.5 611.5 791.5]\n";
    text += "/Contents [" + std::to_string(i * 2 + 10) + " 0 R " + std::to_string(i * 2 + 11) +
            " 0 R]\n";
    text += "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> /ProcSet [/PDF /Text /ImageB] >>\n";
    text +=
        "/Annots [ << /Subtype /Link /Rect [72.25 700.125 144 712] /Border [0 0 0] /A << /S /URI "
        "/URI (http://example.com/" +
        std::to_string(i) + ") >> >> ]\n";
    text += "/Name#20Esc (Page \\(" + std::to_string(i) +
            "\\) title) /ID <0123456789ABCDEF> /Rotate 0 /UserUnit 1.0 >>\n";
  }
  text += "]";
  return text;
}

void BM_DecodeLargeObjectText(benchmark::State& state) {
  static const std::string text = MakeObjectText(10u << 20);
  for (auto _ : state) {
    TPDFStructure store;
    TPDFObject* obj = store.Decode(text);
    benchmark::DoNotOptimize(obj);
    if (!obj->IsArray()) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

// Throughput of writing the same tree back (Output) for comparison.
void BM_OutputLargeObject(benchmark::State& state) {
  static const std::string text = MakeObjectText(10u << 20);
  TPDFStructure store;
  TPDFObject* obj = store.Decode(text);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = obj->Output();
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

// The link annotations of a long hyperlinked manual: tens of thousands of
// small dictionaries with the same keys, each parsed on its own into one
// store, as page after page looks its annotations up.
void BM_DecodeLinkAnnotations(benchmark::State& state) {
  constexpr int kAnnotations = 50000;
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (int i = 0; i < kAnnotations; ++i)
      out.push_back("<< /Type /Annot /Subtype /Link /Border [0 0 0] /H /I /C [1 0 0] /Rect [" +
                    std::to_string(100 + i % 400) + ".5 " + std::to_string(200 + i % 300) +
                    ".25 310.7 218.1] /A << /S /GoTo /D (section*." + std::to_string(i) +
                    ") >> >>");
    return out;
  }();
  for (auto _ : state) {
    TPDFStructure store;
    for (const std::string& t : texts) benchmark::DoNotOptimize(store.Decode(t));
  }
  state.SetItemsProcessed(state.iterations() * kAnnotations);
}

}  // namespace

BENCHMARK(BM_DecodeLinkAnnotations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLargeObjectText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OutputLargeObject)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
