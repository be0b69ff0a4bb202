// CMap costs: parsing the largest predefined CMap, and code lookups through
// the interval index against the plain first-match scan over the ranges.
//
//   bench_cmap_bench --benchmark_counter_table=true
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "CorvidPDFLibraryResources.h"
#include "fonts/CorvidPDFLibraryCMap.h"

namespace {

// The predefined CMap with the most text (UniCNS-UCS2-H is the largest).
struct Largest {
  int index = -1;
  std::string text;
  Largest() {
    for (int i = 0; i < kPredefinedCMapCount; ++i) {
      std::string t;
      if (LoadBuiltinResource(kFirstPredefinedCMapResource + i, t) && t.size() > text.size()) {
        text = std::move(t);
        index = i;
      }
    }
  }
};

const Largest& LargestCMap() {
  static const Largest largest;
  return largest;
}

void BM_ParseLargestPredefinedCMap(benchmark::State& state) {
  const Largest& l = LargestCMap();
  std::size_t ranges = 0;
  for (auto _ : state) {
    TCorvidPDFLibraryCMapParser parser;
    auto cmap = parser.ParseCMapText(l.text);
    ranges = cmap->CIDRanges().size();
    benchmark::DoNotOptimize(cmap.get());
  }
  state.SetLabel(std::string(PredefinedCMapName(l.index)));
  state.counters["ranges"] = static_cast<double>(ranges);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * l.text.size()));
}
BENCHMARK(BM_ParseLargestPredefinedCMap)->Unit(benchmark::kMillisecond);

// Codes a CJK page would show: random BMP code points in the CJK and kana
// blocks plus some outside any range.
std::vector<std::uint32_t> SampleCodes() {
  std::mt19937 rng(42);
  std::vector<std::uint32_t> codes(4096);
  for (auto& c : codes) c = (rng() % 8 == 0) ? rng() % 0x10000 : 0x3000 + rng() % 0x6000;
  return codes;
}

template <bool Indexed>
void BM_Lookup(benchmark::State& state) {
  const Largest& l = LargestCMap();
  TCorvidPDFLibraryCMapParser parser;
  auto cmap = parser.ParseCMapText(l.text);
  const auto codes = SampleCodes();
  TKPLCMapUnits units;
  cmap->GetValue(0, units);  // build the index outside the timing
  std::size_t i = 0;
  for (auto _ : state) {
    const std::uint32_t code = codes[i++ & 4095];
    benchmark::DoNotOptimize(Indexed ? cmap->GetValue(code, units)
                                     : cmap->GetValueByScan(code, units));
  }
  state.SetLabel(std::string(PredefinedCMapName(l.index)));
  state.counters["lookups/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_TEMPLATE(BM_Lookup, true)->Name("BM_LookupIndexed");
BENCHMARK_TEMPLATE(BM_Lookup, false)->Name("BM_LookupPlainScan");

// A ToUnicode map of many single-code entries (as subset fonts carry).
void BM_ToUnicodeLookup(benchmark::State& state) {
  std::string text = "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
  const int n = static_cast<int>(state.range(0));
  for (int start = 0; start < n; start += 100) {
    const int k = std::min(100, n - start);
    text += std::to_string(k) + " beginbfchar\n";
    for (int j = start; j < start + k; ++j) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "<%04X> <%04X>\n", j, 0x4E00 + j);
      text += buf;
    }
    text += "endbfchar\n";
  }
  text += "endcmap\n";
  TCorvidPDFLibraryCMapParser parser;
  auto cmap = parser.ParseCMapText(text);
  TKPLCMapUnits units;
  std::uint32_t code = 0;
  const bool indexed = state.range(1) != 0;
  for (auto _ : state) {
    code = (code + 7919) % static_cast<std::uint32_t>(n);
    benchmark::DoNotOptimize(indexed ? cmap->GetValue(code, units)
                                     : cmap->GetValueByScan(code, units));
  }
  state.counters["lookups/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ToUnicodeLookup)->ArgNames({"entries", "indexed"})->Args({5000, 1})->Args({5000, 0});

}  // namespace

BENCHMARK_MAIN();
