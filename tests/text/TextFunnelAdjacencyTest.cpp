// Chaining blocks into lines, checked against a literal, unoptimised
// rendering of the rules on random pages: anchors by row ownership, the
// nearest anchor by vertical centre, a walk to the end of its chain from the
// anchor every time, the link rules and the back links.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "TextFunnelTestUtil.h"
#include "text/CorvidPDFLibraryTextFunnel.h"

namespace {

using funnel_test::Feed;
using funnel_test::TextRun;

struct Layout {
  int32_t Left, Top, Right, Bottom, Height, VCentre;
  int32_t LeftLine = -1, RightLine = -1;
};

void ReferenceLinks(std::vector<Layout>& B) {
  const int32_t N = static_cast<int32_t>(B.size());
  std::vector<int32_t> Owner(10000, -1);
  std::vector<int32_t> Anchors;  // positions, in order
  for (int32_t K = 0; K < N; ++K) {
    if (B[K].Height > 175) continue;
    int32_t M = 0;
    for (int32_t Y = B[K].Top; Y <= B[K].Bottom; ++Y) {
      if (Y >= 0 && Y < 10000 && Owner[Y] == -1) {
        Owner[Y] = K;
        ++M;
      }
    }
    if (M > 0 && M > B[K].Height / 2.0) Anchors.push_back(K);
  }
  for (int32_t K = 0; K < N; ++K) {
    int32_t A = -1;
    int64_t Best = 9999;
    for (int32_t Pos : Anchors) {
      const int64_t D = std::llabs(static_cast<int64_t>(B[Pos].VCentre) - B[K].VCentre);
      if (D < Best) {
        Best = D;
        A = Pos;
      }
    }
    if (A < 0 || A == K) continue;
    for (int32_t Steps = 0; Steps < N; ++Steps) {
      const int32_t Next = B[A].RightLine;
      if (Next == -1 || B[Next].LeftLine != A) break;
      A = Next;
    }
    if (B[A].RightLine == K || B[A].Right >= static_cast<int64_t>(B[K].Left) + 5) continue;
    if (B[A].RightLine == -1) {
      if (B[K].LeftLine == -1) B[K].LeftLine = A;
      B[A].RightLine = K;
    } else {
      const int32_t O = B[A].RightLine;
      if (std::llabs(static_cast<int64_t>(B[K].VCentre) - B[A].VCentre) <
          std::llabs(static_cast<int64_t>(B[O].VCentre) - B[A].VCentre)) {
        B[O].LeftLine = -1;
        B[K].LeftLine = A;
        B[A].RightLine = K;
      }
    }
  }
  for (int32_t K = 0; K < N; ++K) {
    if (B[K].RightLine >= 0) B[B[K].RightLine].LeftLine = K;
  }
}

TEST(TextFunnelAdjacencyTest, LinksMatchTheLiteralRules) {
  std::mt19937_64 Rng(7);
  std::uniform_real_distribution<double> Unit(0.0, 1.0);
  int Links = 0, Blocks = 0;
  for (int Page = 0; Page < 40; ++Page) {
    TPDFTextFunnel F;
    F.SetPageWidth(612);
    F.SetPageHeight(792);
    // Blocks on a few bands, some the same height at the same place (equal
    // centres), some narrower than the overlap allowance, some tall.
    const int Count = 50 + Page * 10;
    const int Bands = 1 + Page % 6;
    for (int I = 0; I < Count; ++I) {
      TextRun R;
      R.Text = u"x";
      R.X = std::floor(Unit(Rng) * 600);
      const double Band = std::floor(Unit(Rng) * Bands) * 30 + 50;
      R.Y = Band + std::floor(Unit(Rng) * 4);
      const double Shape = Unit(Rng);
      R.H = Shape < 0.05 ? 180 + Unit(Rng) * 40 : (Shape < 0.2 ? 20 : 10);
      R.W = Shape > 0.8 ? 2 : std::floor(5 + Unit(Rng) * 60);
      R.Unmatched = true;
      Feed(F, R);
    }
    F.SetTokenAdjacency();
    std::vector<Layout> Ref;
    for (int32_t I = 0; I < F.SListCount(); ++I) {
      const TPDFTextFunnelBlock& B = F.TextBlock(I);
      Ref.push_back(Layout{B.Left, B.Top, B.Right, B.Bottom, B.Height, B.VCentre});
    }
    ReferenceLinks(Ref);
    Blocks += Count;
    for (int32_t I = 0; I < F.SListCount(); ++I) {
      ASSERT_EQ(F.TextBlock(I).RightLine, Ref[I].RightLine) << "page " << Page << " pos " << I;
      ASSERT_EQ(F.TextBlock(I).LeftLine, Ref[I].LeftLine) << "page " << Page << " pos " << I;
      Links += Ref[I].RightLine >= 0;
    }
  }
  EXPECT_GT(Links, Blocks / 10);  // the pages do chain blocks
}

// One long band of blocks, each starting after the previous one ends: a
// single chain as long as the page has blocks, built in linear time.
TEST(TextFunnelAdjacencyTest, LongChainIsWalkedOnce) {
  TPDFTextFunnel F;
  F.SetPageWidth(612);
  F.SetPageHeight(792);
  constexpr int kBlocks = 20000;
  for (int I = 0; I < kBlocks; ++I) {
    TextRun R{u"y", 10.0 * I, 700, 4};
    R.Unmatched = true;
    Feed(F, R);
  }
  F.SetTokenAdjacency();
  int32_t Length = 1;
  for (int32_t K = 0; F.TextBlock(K).RightLine != -1; K = F.TextBlock(K).RightLine) ++Length;
  EXPECT_EQ(Length, kBlocks);
}

}  // namespace
