// The extraction options as the funnel takes them: one record, every field
// landing in its own setting, the area through SetArea.
#include <gtest/gtest.h>

#include "CorvidPDFLibraryExtractionOptions.h"
#include "text/CorvidPDFLibraryTextFunnel.h"

namespace {

// Pairs one bool field of the options record with the funnel getter that should report it, so the
// tests can loop over every flag instead of repeating one check per option.
struct TBoolOption {
  const char* Name;
  bool TKPLExtractionOptions::*Field;
  bool (TPDFTextFunnel::*Setting)() const;
};

// Each entry is checked by ExpectSettings, and each is set on its own in
// EachFieldReachesItsOwnSetting, so a new bool option needs an entry here to be covered at all.
const TBoolOption kBoolOptions[] = {
    {"IgnoreFont", &TKPLExtractionOptions::IgnoreFont, &TPDFTextFunnel::IgnoreFont},
    {"IgnoreColor", &TKPLExtractionOptions::IgnoreColor, &TPDFTextFunnel::IgnoreColor},
    {"IgnoreBlocks", &TKPLExtractionOptions::IgnoreBlocks, &TPDFTextFunnel::IgnoreBlocks},
    {"SortBlocks", &TKPLExtractionOptions::SortBlocks, &TPDFTextFunnel::SortBlocks},
    {"SplitOnDoubleSpace", &TKPLExtractionOptions::SplitOnDoubleSpace,
     &TPDFTextFunnel::SplitOnDoubleSpace},
    {"TrimCharsOutsideArea", &TKPLExtractionOptions::TrimCharsOutsideArea,
     &TPDFTextFunnel::TrimCharsOutsideArea},
    {"SpecialMatch", &TKPLExtractionOptions::SpecialMatch, &TPDFTextFunnel::SpecialMatch},
    {"IgnoreRotated", &TKPLExtractionOptions::IgnoreRotated, &TPDFTextFunnel::IgnoreRotated},
    {"TrimWhitespace", &TKPLExtractionOptions::TrimWhitespace, &TPDFTextFunnel::TrimWhitespace},
    {"OutputNonAscii", &TKPLExtractionOptions::OutputNonAscii, &TPDFTextFunnel::OutputNonAscii},
    {"RemoveUnderscoreLines", &TKPLExtractionOptions::RemoveUnderscoreLines,
     &TPDFTextFunnel::RemoveUnderscoreLines},
    {"HasArea", &TKPLExtractionOptions::HasArea, &TPDFTextFunnel::HasArea},
    {"OutputCMYK", &TKPLExtractionOptions::OutputCMYK, &TPDFTextFunnel::OutputCMYK},
    {"IgnoreDescenders", &TKPLExtractionOptions::IgnoreDescenders,
     &TPDFTextFunnel::IgnoreDescenders},
    {"IgnoreOverlaps", &TKPLExtractionOptions::IgnoreOverlaps, &TPDFTextFunnel::IgnoreOverlaps},
    {"IgnoreDuplicates", &TKPLExtractionOptions::IgnoreDuplicates,
     &TPDFTextFunnel::IgnoreDuplicates},
};

// The settings of a funnel, compared with the record it should hold.
void ExpectSettings(const TPDFTextFunnel& F, const TKPLExtractionOptions& O, const char* Case) {
  // Calls the getter through its member pointer on F and reads the same field from O, naming the
  // entry on failure.
  for (const TBoolOption& b : kBoolOptions)
    EXPECT_EQ((F.*b.Setting)(), O.*b.Field) << Case << ": " << b.Name;
  // Doubles are compared exactly, so the funnel must hand back the value it was given, not a
  // rounded or scaled one.
  EXPECT_EQ(F.WordGap(), O.WordGap) << Case;
  EXPECT_EQ(F.HorzScaleFactor(), O.HorzScaleFactor) << Case;
  EXPECT_EQ(F.VertScaleFactor(), O.VertScaleFactor) << Case;
}

TEST(TextFunnelOptions, NewFunnelHoldsTheRecordsDefaults) {
  // No SetOptions call, so this pins the funnel's own starting values to a default-built record.
  const TPDFTextFunnel F;
  ExpectSettings(F, TKPLExtractionOptions{}, "new");
}

// Each option alone, so that a setting wired to the wrong field shows.
TEST(TextFunnelOptions, EachFieldReachesItsOwnSetting) {
  for (const TBoolOption& b : kBoolOptions) {
    TKPLExtractionOptions O;
    // Only this field is changed from a default record, and a fresh funnel is used each round so
    // no earlier setting carries over.
    O.*b.Field = true;
    TPDFTextFunnel F;
    F.SetOptions(O);
    ExpectSettings(F, O, b.Name);
  }
  // The three doubles get values that differ from one another, so two swapped settings would fail
  // the comparison.
  TKPLExtractionOptions O;
  O.WordGap = 1.4;
  O.HorzScaleFactor = 6.5;
  O.VertScaleFactor = 11;
  TPDFTextFunnel F;
  F.SetOptions(O);
  ExpectSettings(F, O, "doubles");
}

TEST(TextFunnelOptions, AreaGoesThroughSetAreaAndIsClearedWithoutHasArea) {
  TKPLExtractionOptions O;
  O.HasArea = true;
  O.AreaLeft = 10;
  O.AreaTop = 800;
  O.AreaWidth = 300;
  O.AreaHeight = 200;
  TPDFTextFunnel F;
  F.SetOptions(O);
  ASSERT_TRUE(F.HasArea());
  EXPECT_EQ(F.AreaLeft(), 10);
  EXPECT_EQ(F.AreaTop(), 800);
  // Right is left plus width: 10 + 300 = 310.
  EXPECT_EQ(F.AreaRight(), 310);
  // Bottom is top minus height: 800 − 200 = 600, so top is the larger y.
  EXPECT_EQ(F.AreaBottom(), 600);
  // Edges without HasArea are no area.
  O.HasArea = false;
  // Same edges, but HasArea false: right and bottom must read 0, so the earlier area is cleared
  // rather than kept.
  F.SetOptions(O);
  EXPECT_FALSE(F.HasArea());
  EXPECT_EQ(F.AreaRight(), 0);
  EXPECT_EQ(F.AreaBottom(), 0);
}

}  // namespace
