// Text funnel throughput on synthetic pages of 1,000 to 100,000 runs in
// three shapes a content stream produces:
//   words  - one run per word, words on lines (blocks are whole lines);
//   table  - one or two runs per cell, cells far apart (a block per cell);
//   chars  - one run per character, as a TJ with a kern after every glyph.
// Reported per run ("s/run" as a rate): flat figures across the sizes mean
// linear growth. The plain scan is measured up to 10,000 runs for contrast.
// The Overlaps cases turn on IgnoreOverlaps, which tests every run's centre
// against the blocks before matching.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "text/CorvidPDFLibraryTextFunnel.h"

namespace {

struct BenchRun {
  std::u16string Text;
  double X, Y, W;
  bool Unmatched;
};

constexpr double kFontSize = 10;
constexpr double kCharWidth = 5;
constexpr double kLineSpacing = 12;

std::vector<BenchRun> WordsPage(int Count) {
  std::mt19937 Rng(1);
  std::uniform_int_distribution<int> WordLen(2, 9);
  std::vector<BenchRun> Runs;
  double X = 50, Y = 780;
  while (static_cast<int>(Runs.size()) < Count) {
    const int Len = WordLen(Rng);
    const double W = Len * kCharWidth;
    if (X + W > 560) {
      X = 50;
      Y -= kLineSpacing;
    }
    Runs.push_back(BenchRun{std::u16string(static_cast<std::size_t>(Len), u'w'), X, Y, W, false});
    X += W + 3;  // a word gap: joins the line with a blank
  }
  return Runs;
}

std::vector<BenchRun> TablePage(int Count) {
  std::mt19937 Rng(2);
  std::uniform_int_distribution<int> CellLen(1, 8);
  std::uniform_int_distribution<int> Parts(1, 2);
  std::vector<BenchRun> Runs;
  constexpr int kColumns = 12;
  for (int Row = 0; static_cast<int>(Runs.size()) < Count; ++Row) {
    const double Y = 780 - Row * kLineSpacing;
    for (int Col = 0; Col < kColumns && static_cast<int>(Runs.size()) < Count; ++Col) {
      double X = 40 + Col * 60;
      const int N = Parts(Rng);
      for (int P = 0; P < N && static_cast<int>(Runs.size()) < Count; ++P) {
        const int Len = CellLen(Rng);
        const double W = Len * kCharWidth * 0.5;
        Runs.push_back(
            BenchRun{std::u16string(static_cast<std::size_t>(Len), u'7'), X, Y, W, P == 0});
        X += W;  // the second part continues the first
      }
    }
  }
  return Runs;
}

std::vector<BenchRun> CharsPage(int Count) {
  std::vector<BenchRun> Runs;
  double X = 50, Y = 780;
  for (int I = 0; I < Count; ++I) {
    if (I % 90 == 0 && I > 0) {
      X = 50;
      Y -= kLineSpacing;
    }
    const bool Blank = I % 7 == 6;
    Runs.push_back(BenchRun{Blank ? u" " : u"c", X, Y, kCharWidth, false});
    X += kCharWidth + 0.1;  // a small kern: still a continuation
  }
  return Runs;
}

void FeedPage(TPDFTextFunnel& F, const std::vector<BenchRun>& Runs) {
  const TPDFXForm Mat{};
  const TPDFTextColor Color{"#000000", {0, 0, 0}};
  std::vector<double> Offsets;
  for (const BenchRun& R : Runs) {
    Offsets.resize(R.Text.size());
    for (std::size_t I = 0; I < Offsets.size(); ++I)
      Offsets[I] = static_cast<double>(I) * kCharWidth;
    if (R.Unmatched) F.SetNextMatch(false);
    F.AddText(Mat, R.Text, Color, "F1", kFontSize, R.X, R.Y, R.W, kFontSize, Offsets);
  }
}

using PageMaker = std::vector<BenchRun> (*)(int);

void RunFeed(benchmark::State& State, PageMaker Make, bool UseIndex, bool Overlaps = false) {
  const int Count = static_cast<int>(State.range(0));
  const std::vector<BenchRun> Runs = Make(Count);
  int64_t Blocks = 0;
  for (auto _ : State) {
    TPDFTextFunnel F;
    F.SetUseMatchIndex(UseIndex);
    F.SetIgnoreOverlaps(Overlaps);
    FeedPage(F, Runs);
    Blocks = F.BlockCount();
    benchmark::DoNotOptimize(Blocks);
  }
  State.SetItemsProcessed(State.iterations() * Count);
  State.counters["blocks"] = static_cast<double>(Blocks);
  State.counters["s/run"] =
      benchmark::Counter(static_cast<double>(Count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// Feeding plus the text-line layout the command line's fast mode asks for.
void RunLines(benchmark::State& State, PageMaker Make) {
  const int Count = static_cast<int>(State.range(0));
  const std::vector<BenchRun> Runs = Make(Count);
  for (auto _ : State) {
    TPDFTextFunnel F;
    F.SetPageWidth(612);
    F.SetPageHeight(792);
    F.SetIgnoreFont(true);
    F.SetIgnoreColor(true);
    F.SetIgnoreBlocks(true);
    FeedPage(F, Runs);
    F.SetTokenAdjacency();
    std::u16string Text = F.CreateTextLines();
    benchmark::DoNotOptimize(Text);
  }
  State.SetItemsProcessed(State.iterations() * Count);
  State.counters["s/run"] =
      benchmark::Counter(static_cast<double>(Count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_FunnelWords(benchmark::State& S) { RunFeed(S, WordsPage, true); }
void BM_FunnelTable(benchmark::State& S) { RunFeed(S, TablePage, true); }
void BM_FunnelChars(benchmark::State& S) { RunFeed(S, CharsPage, true); }
void BM_FunnelWordsPlainScan(benchmark::State& S) { RunFeed(S, WordsPage, false); }
void BM_FunnelTablePlainScan(benchmark::State& S) { RunFeed(S, TablePage, false); }
void BM_FunnelCharsPlainScan(benchmark::State& S) { RunFeed(S, CharsPage, false); }
void BM_FunnelWordsOverlaps(benchmark::State& S) { RunFeed(S, WordsPage, true, true); }
void BM_FunnelTableOverlaps(benchmark::State& S) { RunFeed(S, TablePage, true, true); }
void BM_TextLinesWords(benchmark::State& S) { RunLines(S, WordsPage); }
void BM_TextLinesTable(benchmark::State& S) { RunLines(S, TablePage); }

}  // namespace

BENCHMARK(BM_FunnelWords)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FunnelTable)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FunnelChars)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FunnelWordsPlainScan)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FunnelTablePlainScan)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FunnelCharsPlainScan)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FunnelWordsOverlaps)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FunnelTableOverlaps)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextLinesWords)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextLinesTable)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
