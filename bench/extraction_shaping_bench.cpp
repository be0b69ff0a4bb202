// The text function's shaping steps on large inputs: the sorted position
// list on a page of 100,000 words, blank collapsing on a page of blanks, and
// the Cyrillic raw-file probe on a file of many font objects without any
// afii name. Each should grow about linearly (n log n for the list).
#include <benchmark/benchmark.h>

#include <string>

#include "cli/GleanerExtractionRun.h"
#include "cli/GleanerRawProbes.h"

namespace {

void PositionList(benchmark::State& state) {
  const int words = static_cast<int>(state.range(0));
  for (auto _ : state) {
    TGleanerPositionList list;
    for (int i = 0; i < words; ++i) {
      // Rows and columns spread over the page, some words repeated.
      const std::u16string row = GleanerFiveDigitKey(std::u16string(1, u'0' + (i * 7) % 10));
      list.Add(u"00001;00001;" + row + u";" + GleanerFiveDigitKey(u"12") + u"\"Word" +
               std::u16string(1, static_cast<char16_t>(u'a' + (i * 31) % 26)) +
               std::u16string(1, static_cast<char16_t>(u'A' + i % 26)));
    }
    benchmark::DoNotOptimize(list.Take());
  }
  state.SetComplexityN(words);
}
BENCHMARK(PositionList)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

void CollapseBlanks(benchmark::State& state) {
  const std::u16string page(static_cast<std::size_t>(state.range(0)), u' ');
  for (auto _ : state) benchmark::DoNotOptimize(GleanerCollapseBlanks(page));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(CollapseBlanks)->RangeMultiplier(10)->Range(10000, 1000000)->Complexity();

void CyrillicProbe(benchmark::State& state) {
  std::string file = "%PDF-1.4\n";
  for (int i = 0; i < state.range(0); ++i)
    file += std::to_string(i + 1) +
            " 0 obj\n<</Type/Font/Subtype/Type1/Encoding<</Differences[32/space]>>>>\nendobj\n";
  for (auto _ : state) benchmark::DoNotOptimize(GleanerProbeCyrillicDifferences(file));
  state.SetBytesProcessed(static_cast<std::int64_t>(file.size()) * state.iterations());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(CyrillicProbe)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

}  // namespace

BENCHMARK_MAIN();
