// Small helpers shared by the text funnel tests: runs described as plain
// values and fed to a funnel.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "text/CorvidPDFLibraryTextFunnel.h"

namespace funnel_test {

struct TextRun {
  std::u16string Text;
  double X = 0, Y = 0, W = 0;
  double H = 10;
  double Size = 12;
  std::string Font = "F1";
  std::string Color = "#000000";
  TPDFXForm Mat{};
  std::vector<double> Offsets{};  // empty: spread evenly over W
  bool Unmatched = false;         // SetNextMatch(false) before the run
};

// Returns the run's own Offsets when any are given; otherwise one start offset per UTF-16 unit at
// W*I/n, so W=30 with "abc" gives 0, 10, 20, and empty text gives no offsets.
inline std::vector<double> EvenOffsets(const TextRun& R) {
  std::vector<double> Offs = R.Offsets;
  if (Offs.empty()) {
    for (std::size_t I = 0; I < R.Text.size(); ++I) {
      Offs.push_back(R.W * static_cast<double>(I) / static_cast<double>(R.Text.size()));
    }
  }
  return Offs;
}

inline void Feed(TPDFTextFunnel& F, const TextRun& R) {
  // SetNextMatch(false) is issued before AddText so that it applies to this run.
  if (R.Unmatched) F.SetNextMatch(false);
  const std::vector<double> Offs = EvenOffsets(R);
  const TPDFTextColor C{R.Color, {0.0, 0.0, 0.0}};
  F.AddText(R.Mat, R.Text, C, R.Font, R.Size, R.X, R.Y, R.W, R.H, Offs);
}

inline void FeedAll(TPDFTextFunnel& F, const std::vector<TextRun>& Runs) {
  for (const TextRun& R : Runs) Feed(F, R);
}

inline std::vector<std::u16string> BlockTexts(const TPDFTextFunnel& F) {
  std::vector<std::u16string> Out;
  // Collects each block's Text in index order, from 0 up to BlockCount().
  for (int32_t I = 0; I < F.BlockCount(); ++I) Out.push_back(F.GetBlock(I).Text);
  return Out;
}

inline std::string Narrow(const std::u16string& S) {
  std::string Out;
  // Keeps each UTF-16 unit below 128 and turns every other unit, including each surrogate half,
  // into '?', so the output has one char per input unit.
  for (char16_t C : S) Out.push_back(C < 128 ? static_cast<char>(C) : '?');
  return Out;
}

}  // namespace funnel_test
