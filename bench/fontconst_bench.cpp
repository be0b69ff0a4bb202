// Glyph-name lookups and font-program encodings: the per-font work of a
// simple font's analysis.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "fonts/CorvidPDFLibraryFontConst.h"
#include "fonts/CorvidPDFLibraryType1.h"

namespace {

// Reads a whole fixture from tests/data/fonts into a string; a file that cannot be opened yields
// an empty string rather than an error.
std::string ReadFixture(const char* name) {
  std::ifstream in(std::string(GLEANER_SOURCE_DIR "/tests/data/fonts/") + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// 256 lookups of a WinAnsi font, as done once per simple font.
void BM_NamesToUnicodeWinAnsi(benchmark::State& state) {
  TPDFCharsetNames names;
  // Filled once, outside the timed loop, so each iteration measures only the name-to-Unicode
  // conversion.
  FillEncodingNames(peWinAnsi, names);
  TPDFCharsetWide texts;
  for (auto _ : state) {
    // Converts all 256 names per iteration into the same reused output set.
    NamesToUnicode(names, texts);
    benchmark::DoNotOptimize(texts);
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_NamesToUnicodeWinAnsi);

// Names the list does not hold: the longest scans.
void BM_GlyphNameMisses(benchmark::State& state) {
  const char* names[] = {"afii99999", "uni0041", "aXYZ", "zzzz", "g123"};
  for (auto _ : state)
    for (const char* name : names) benchmark::DoNotOptimize(GlyphNameToUnicode(name));
  // Five lookups per iteration, one for each name in the array above.
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_GlyphNameMisses);

void BM_Type1Encoding(benchmark::State& state) {
  std::string program = ReadFixture("camlidl-cmr8.t1");
  for (auto _ : state) {
    // A fresh decoder each iteration, so no state from the previous parse carries over and its
    // construction is part of the timed cost.
    TPDFType1Decoder d;
    benchmark::DoNotOptimize(d.LoadFromType1(program));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(program.size()));
}
BENCHMARK(BM_Type1Encoding);

void BM_CFFEncoding(benchmark::State& state) {
  // The same measurement as the Type 1 case, for a CFF program.
  std::string program = ReadFixture("gri-helvetica.cff");
  for (auto _ : state) {
    TPDFType1Decoder d;
    benchmark::DoNotOptimize(d.LoadFromCFF(program));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(program.size()));
}
BENCHMARK(BM_CFFEncoding);

}  // namespace

BENCHMARK_MAIN();
