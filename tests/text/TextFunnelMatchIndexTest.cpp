// The end-point index must find exactly the block the plain scan finds, and
// the overlap index must drop exactly the runs the plain scan drops. Random
// pages are fed to two funnels, one with the indexes and one without, and the
// blocks are compared field by field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TextFunnelTestUtil.h"
#include "text/CorvidPDFLibraryTextFunnel.h"

namespace {

using funnel_test::Feed;
using funnel_test::TextRun;

struct PageOptions {
  bool SplitWords;
  bool IgnoreFont;
  bool IgnoreColor;
  bool IgnoreBlocks;
  double WordGap;
  // IgnoreOverlaps is turned on before this run (-1: never), with
  // IgnoreDuplicates and IgnoreRotated as given.
  int OverlapsFrom = -1;
  bool IgnoreDuplicates = false;
  bool IgnoreRotated = false;
};

// Bit-for-bit equality, so NaN positions compare equal to themselves.
bool Same(double A, double B) { return std::memcmp(&A, &B, sizeof A) == 0; }

bool Same(const TPDFDoublePoint& A, const TPDFDoublePoint& B) {
  return Same(A.X, B.X) && Same(A.Y, B.Y);
}

template <class T>
T Pick(std::mt19937_64& Rng, const std::vector<T>& From) {
  return From[std::uniform_int_distribution<std::size_t>(0, From.size() - 1)(Rng)];
}

// Runs placed where the merge rules are decided: just before and after each
// distance limit, on and just off a block's baseline, inside a block's span,
// with the odd size that forces the plain scan and the odd hostile value.
// With VaryHeights the box heights vary too (flat, upside down, tall), drawn
// last so the other values stay those of the same seed without it.
std::vector<TextRun> RandomPage(std::mt19937_64& Rng, int Count, bool VaryHeights = false) {
  std::uniform_real_distribution<double> Unit(0.0, 1.0);
  auto Grid = [&](double Max) { return std::floor(Unit(Rng) * Max * 2) / 2; };
  const std::vector<double> Gaps = {0,    0.25, 0.5, 1.19, 1.2,  1.21, 1.5,  1.79, 1.8,
                                    1.81, 3,    5,   8,    11.9, 12,   12.1, 20,   40};
  const std::vector<double> Lifts = {0, 0, 0, 0, 0.5, -0.5, 1.9, 2, -1.99, 8};
  const std::vector<double> Sizes = {12, 12, 12, 10, 6, 24, 0, -3, 900, 5000};
  const std::vector<std::u16string> Words = {
      u"a", u"bc", u"def", u"  g", u"h ", u"____", std::u16string(1, u'\0')};
  std::vector<TextRun> Runs;
  double LastEndX = 100, LastY = 700, LastW = 10;
  for (int I = 0; I < Count; ++I) {
    TextRun R;
    R.Text = Pick(Rng, Words);
    R.Size = Pick(Rng, Sizes);
    R.W = static_cast<double>(R.Text.size()) * (Unit(Rng) < 0.5 ? 5 : 6.5);
    R.H = 10;
    R.Font = Unit(Rng) < 0.85 ? "F1" : "F2";
    R.Color = Unit(Rng) < 0.9 ? "#000000" : "#FF0000";
    const double Shape = Unit(Rng);
    if (Shape < 0.55) {  // after the previous run
      R.X = LastEndX + Pick(Rng, Gaps);
      R.Y = LastY + Pick(Rng, Lifts);
    } else if (Shape < 0.7) {  // back inside or just before earlier text
      R.X = LastEndX - LastW * Unit(Rng) * 3;
      R.Y = LastY;
    } else if (Shape < 0.9) {  // a new line or table cell
      R.X = Grid(600);
      R.Y = Grid(800);
    } else if (Shape < 0.95) {  // a turned or sheared matrix
      R.X = 0;
      R.Y = 0;
      R.Mat = Unit(Rng) < 0.5 ? TPDFXForm{0, 1, -1, 0, Grid(600), Grid(800)}
                              : TPDFXForm{1, 0, 0.2, 1, Grid(600), Grid(800)};
    } else if (Shape < 0.98) {  // a long run (a rule, a justified line)
      R.X = Grid(600);
      R.Y = LastY;
      R.W = 5000 * Unit(Rng);
    } else {  // hostile positions
      const std::vector<double> Odd = {1e15, -1e15, 1e300, std::nan(""), 1e13};
      R.X = Pick(Rng, Odd);
      R.Y = Unit(Rng) < 0.5 ? LastY : Pick(Rng, Odd);
    }
    R.Unmatched = Unit(Rng) < 0.08;
    if (VaryHeights) R.H = Pick(Rng, std::vector<double>{10, 10, 10, 0, -4, 30, 700});
    Runs.push_back(R);
    const TPDFDoublePoint End = TransformPoint(R.Mat, R.X + R.W, R.Y);
    if (std::isfinite(End.X) && std::isfinite(End.Y) && std::fabs(End.X) < 1e6) {
      LastEndX = End.X;
      LastY = End.Y;
      LastW = R.W;
    }
  }
  return Runs;
}

TEST(TextFunnelMatchIndexTest, FindsTheSameBlocksAsThePlainScan) {
  const PageOptions Options[] = {
      {false, false, false, false, 0.7},
      {true, false, false, false, 0.7},
      {false, true, true, true, 0.7},
      {true, true, false, true, 1.4},
      {false, false, true, false, 0.35},
      {false, false, false, false, 0.7, 0},
      {false, true, true, true, 0.7, 0, true, true},
      {true, false, false, false, 0.7, 700, false, true},
      {false, true, true, true, 0.7, 900, true},
  };
  std::mt19937_64 Rng(20261216);
  int Pages = 0;
  std::size_t TotalRuns = 0, TotalBlocks = 0;
  // Characters kept on the overlap pages, and those a funnel without the
  // overlap test keeps from the same runs.
  std::size_t OverlapChars = 0, AllChars = 0;
  for (const PageOptions& O : Options) {
    for (int Page = 0; Page < 12; ++Page, ++Pages) {
      const std::vector<TextRun> Runs = RandomPage(Rng, 1500, O.OverlapsFrom >= 0);
      TPDFTextFunnel Fast, Plain, Kept;
      for (TPDFTextFunnel* F : {&Fast, &Plain, &Kept}) {
        F->SetSplitWords(O.SplitWords);
        F->SetIgnoreFont(O.IgnoreFont);
        F->SetIgnoreColor(O.IgnoreColor);
        F->SetIgnoreBlocks(O.IgnoreBlocks);
        F->SetWordGap(O.WordGap);
        F->SetIgnoreDuplicates(O.IgnoreDuplicates);
        F->SetIgnoreRotated(O.IgnoreRotated);
      }
      Plain.SetUseMatchIndex(false);
      ASSERT_TRUE(Fast.UseMatchIndex());
      for (std::size_t I = 0; I < Runs.size(); ++I) {
        if (static_cast<int>(I) == O.OverlapsFrom) {
          Fast.SetIgnoreOverlaps(true);
          Plain.SetIgnoreOverlaps(true);
        }
        Feed(Fast, Runs[I]);
        Feed(Plain, Runs[I]);
        if (O.OverlapsFrom >= 0) Feed(Kept, Runs[I]);
        ASSERT_EQ(Fast.BlockCount(), Plain.BlockCount()) << "page " << Pages << " run " << I;
      }
      TotalRuns += Runs.size();
      TotalBlocks += static_cast<std::size_t>(Fast.BlockCount());
      for (int32_t B = 0; B < Kept.BlockCount(); ++B) AllChars += Kept.GetBlock(B).Text.size();
      for (int32_t B = 0; B < Fast.BlockCount(); ++B) {
        const TPDFTextFunnelBlock X = Fast.GetBlock(B), Y = Plain.GetBlock(B);
        if (O.OverlapsFrom >= 0) OverlapChars += X.Text.size();
        ASSERT_EQ(X.Text, Y.Text) << "page " << Pages << " block " << B;
        ASSERT_TRUE(Same(X.P1, Y.P1) && Same(X.P2, Y.P2) && Same(X.P3, Y.P3) && Same(X.P4, Y.P4))
            << "page " << Pages << " block " << B;
        ASSERT_EQ(X.DXoffsets.size(), Y.DXoffsets.size());
        for (std::size_t K = 0; K < X.DXoffsets.size(); ++K) {
          ASSERT_TRUE(Same(X.DXoffsets[K], Y.DXoffsets[K])) << "page " << Pages << " block " << B;
        }
      }
    }
  }
  // The pages must exercise merging, not just make a block per run.
  EXPECT_LT(TotalBlocks * 10, TotalRuns * 7);
  // ... and the overlap test must drop a good share of runs.
  EXPECT_LT(OverlapChars * 10, AllChars * 8);
}

}  // namespace
