#include "CorvidPDFLibraryTextFunnel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <numeric>
#include <set>
#include <unordered_map>
#include <utility>

#include "CorvidPDFLibraryCommon.h"
#include "CorvidPDFLibraryNumberFormat.h"
#include "text/CorvidPDFLibraryTextBidi.h"

namespace {

// --- merging (distances in the run's font-size units) ----------------------
// A run continues a block when its start lies closer to the block's end than
// a tenth of the font size.
constexpr double kContinuationDivisor = 10.0;
// The word-gap threshold is TextSize × WordGap / 0.7, so the default WordGap
// of 0.7 allows a gap of one font size.
constexpr double kWordGapBase = 0.7;
// A gap below this fraction of the word-gap threshold is not a word break.
constexpr double kCloseGapFraction = 0.15;
// Baselines further apart than this (page units) never join across a gap.
constexpr double kGapBaselineTolerance = 2.0;
// Shear (eM21) from which a rotated run is dropped under IgnoreRotated.
constexpr double kRotatedShearLimit = 0.005;
// Part of a block's width cut off its right edge when a rotated run is tested
// for overlap.
constexpr double kRotatedOverlapTrim = 0.1;

// --- written text ------------------------------------------------------------
// Glyph text as it is written out: a C0 or C1 control character (a glyph
// that decodes to CR, a tab) becomes a blank, and a surrogate that is not
// part of a high-low pair becomes U+FFFD. One unit stays one unit, so a
// page's text keeps its length, and the text is valid UTF-16 that
// line-based readers take as it is. Only glyph text goes through here,
// never the line ends the layout adds.
inline bool IsHighSurrogate(char16_t Ch) { return Ch >= 0xD800 && Ch <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t Ch) { return Ch >= 0xDC00 && Ch <= 0xDFFF; }

void MendWrittenText(char16_t* Text, std::size_t N) {
  for (std::size_t I = 0; I < N; ++I) {
    const char16_t Ch = Text[I];
    if (Ch >= 0x20 && Ch < 0x80) continue;
    if (Ch < 0x20 || (Ch >= 0x80 && Ch <= 0x9F)) {
      Text[I] = u' ';
    } else if (IsHighSurrogate(Ch) && I + 1 < N && IsLowSurrogate(Text[I + 1])) {
      ++I;
    } else if (IsHighSurrogate(Ch) || IsLowSurrogate(Ch)) {
      Text[I] = u'\uFFFD';
    }
  }
}

// --- decimals in written numbers --------------------------------------------
constexpr int kSignatureDecimals = 4;
constexpr int kSizeDecimals = 2;
constexpr int kCoordinateDecimals = 4;

// --- text lines ---------------------------------------------------------------
// Layout rows (page units from the top) in the row-owner table; blocks lower
// on the page take no rows and never become anchors.
constexpr int32_t kOwnerRows = 10000;
// Blocks taller than this (page units) are never anchors.
constexpr int32_t kMaxAnchorHeight = 175;
// Anchors whose vertical centres differ by this much or more are not near.
constexpr int64_t kMaxAnchorDistance = 9999;
// A chain may continue with a block that overlaps its end by less than this.
constexpr int64_t kChainOverlapAllowance = 5;
// Character columns per HorzScaleFactor units of page width.
constexpr int64_t kGridColumnsPerUnit = 4;

// --- end-point index ----------------------------------------------------------
// Height of one band of the index, in page units: a little under a usual line
// spacing, so a band holds about one line and a lookup reads one or two.
constexpr double kBandHeight = 8.0;
// Blocks whose band number would exceed this are kept in the list that every
// lookup checks (hostile or absurd positions).
constexpr double kMaxBandNumber = 1e12;
// Most bands one lookup reads; a run with a font size so large that it needs
// more is compared with every block instead.
constexpr int64_t kMaxLookupBands = 64;

// --- overlap index --------------------------------------------------------------
// Height of one row of the overlap index, in page units: a usual block's
// height spans two or three rows, and a run's centre reads one.
constexpr double kOverlapRowHeight = 8.0;
// Most rows a block is filed in; a taller block (turned text, a huge font) is
// kept in the list that every overlap test reads.
constexpr int64_t kMaxOverlapRowsPerBlock = 64;

const std::u16string kCrLf = u"\r\n";

// The number of the Height-tall strip of the page that holds Y, for both
// indexes; false when Y is not finite or too far out to number.
bool GridRow(double Y, double Height, int64_t& Row) {
  const double C = std::floor(Y / Height);
  if (!(std::fabs(C) <= kMaxBandNumber)) return false;  // NaN included
  Row = static_cast<int64_t>(C);
  return true;
}

void AppendWidened(std::u16string& Out, std::string_view Bytes) {
  for (unsigned char Ch : Bytes) Out.push_back(static_cast<char16_t>(Ch));
}

// Nearest integer, halves to even, clamped to ±Limit (NaN gives 0).
int64_t RoundClamped(double Value, int64_t Limit) {
  if (std::isnan(Value)) return 0;
  const double R = std::nearbyint(Value);
  if (R >= static_cast<double>(Limit)) return Limit;
  if (R <= -static_cast<double>(Limit)) return -Limit;
  return static_cast<int64_t>(R);
}

int32_t RoundLayout(double Value) {
  return static_cast<int32_t>(RoundClamped(Value, kpl_limits::kMaxLayoutCoordinate));
}

// The merge distance of a continuation: the straight distance from the run
// start S to the block's end P2, except that a start on the block's own
// baseline inside its extent counts as distance 0.
double ContinuationDistance(const TPDFTextFunnelBlock& B, double Sx, double Sy) {
  if (Sy != B.P2.Y) return std::hypot(Sx - B.P2.X, Sy - B.P2.Y);
  if (Sx > B.P1.X) return Sx < B.P2.X ? 0.0 : std::fabs(Sx - B.P2.X);
  return std::fabs(Sx - B.P2.X);
}

bool IsGapCandidate(const TPDFTextFunnelBlock& B, double Sx, double Sy, double GapLimit,
                    double& Distance) {
  if (!(std::fabs(B.P2.Y - Sy) < kGapBaselineTolerance)) return false;
  Distance = std::hypot(B.P2.X - Sx, B.P2.Y - Sy);
  return GapLimit > Distance;
}

bool AllChars(std::u16string_view Text, char16_t Ch) {
  return std::all_of(Text.begin(), Text.end(), [Ch](char16_t C) { return C == Ch; });
}

}  // namespace

// ---------------------------------------------------------------------------
// Matching a run against the blocks.

struct TPDFTextFunnel::TMatchQuery {
  double Sx = 0.0, Sy = 0.0;  // the run start in page space
  std::string_view Font;
  std::string_view HexColor;
  std::string_view Signature;
  double ContinuationLimit = 0.0;  // TextSize / 10
  double GapLimit = 0.0;           // TextSize × WordGap / 0.7
};

struct TPDFTextFunnel::TRunMatch {
  int32_t Index = -1;   // matched block, -1 for none
  bool Gap = false;     // found by the gap pass
  bool Close = false;   // the gap is below the close-gap limit
  bool Before = false;  // the run ends where the block starts (right-to-left text)
};

// Files every block by the horizontal band its end P2 lies in, with copies of
// P1.X and P2.X so a band is read without touching the blocks. A run can only
// continue a block whose end lies within a tenth of the font size of its
// start, or whose base edge passes through its start on exactly the same
// baseline; it can only join across a gap a block whose end lies within the
// gap threshold and 2 units of its baseline. So the bands around the run start
// hold every block that can match, the cheap test on the copies lets through
// every such block, and the lowest-numbered one that passes the very same
// tests as the plain scan is the block the plain scan finds.
//
// Blocks that agree in everything a match reads (P1.X, P2.X, P2.Y, font,
// colour and matrix signature) are filed as one group: either all of them
// pass a lookup's tests or none does, so only the lowest-numbered is offered.
// Runs piled up at one place that do not merge (a word break under
// SplitWords, a gap too wide) make one group, not a band that every later
// lookup reads through.
class TPDFTextFunnel::TMatchIndex {
 public:
  void Clear() {
    FBands.clear();
    FAlways.clear();
    FSlots.clear();
  }

  // Files block Index (new, or moved by a merge).
  void Place(int32_t Index, const TPDFTextFunnelBlock& B) {
    const std::size_t Slot = static_cast<std::size_t>(Index);
    if (Slot >= FSlots.size()) FSlots.resize(Slot + 1);
    TSlot& St = FSlots[Slot];
    if (St.Where == TWhere::Always) return;  // checked by every lookup anyway
    int64_t Band = 0;
    if (!BandOf(B.P2.Y, Band)) {
      if (St.Where == TWhere::Band) Remove(Index, St, B);
      St.Where = TWhere::Always;
      FAlways.push_back(Index);
      return;
    }
    if (St.Where == TWhere::Band) Remove(Index, St, B);
    TBand& List = FBands[Band];
    const TKey Key{B.P1.X, B.P2.X, B.P2.Y, &B};
    auto [It, Made] = List.ByKey.try_emplace(Key, List.Groups.size());
    if (Made) List.Groups.push_back(TGroup{Key, {}});
    List.Groups[It->second].Members.insert(Index);
    St.Where = TWhere::Band;
    St.Band = Band;
    St.P1X = B.P1.X;
    St.P2X = B.P2.X;
    St.P2Y = B.P2.Y;
  }

  // Calls Fn for the lowest-numbered block of every group whose end lies in
  // the bands meeting YLo … YHi and either lies within Rx of Tx in x or spans
  // Tx (P1.X < Tx < P2.X), and for every checked-always block. Returns
  // false, calling nothing, when the lookup is not finite or too tall; the
  // caller then compares with every block.
  template <class TVisit>
  bool Visit(double YLo, double YHi, double Tx, double Rx, TVisit&& Fn) const {
    int64_t B0 = 0, B1 = 0;
    if (!BandOf(YLo, B0) || !BandOf(YHi, B1) || !std::isfinite(Tx) || !std::isfinite(Rx)) {
      return false;
    }
    if (B1 - B0 + 1 > kMaxLookupBands) return false;
    for (int64_t Band = B0; Band <= B1; ++Band) {
      auto It = FBands.find(Band);
      if (It == FBands.end()) continue;
      for (const TGroup& G : It->second.Groups) {
        const double P1X = G.Key.P1X, P2X = G.Key.P2X;
        if (std::fabs(P2X - Tx) <= Rx || (P1X < Tx && Tx < P2X)) Fn(*G.Members.begin());
      }
    }
    for (int32_t Index : FAlways) Fn(Index);
    return true;
  }

 private:
  enum class TWhere : uint8_t { None, Band, Always };
  // What a match reads of a block; the strings are the block's own (a
  // block's font, colour and signature never change once it is made).
  struct TKey {
    double P1X, P2X, P2Y;
    const TPDFTextFunnelBlock* Block;
    bool operator==(const TKey& O) const {
      return std::memcmp(&P1X, &O.P1X, sizeof P1X) == 0 &&
             std::memcmp(&P2X, &O.P2X, sizeof P2X) == 0 &&
             std::memcmp(&P2Y, &O.P2Y, sizeof P2Y) == 0 && Block->FontName == O.Block->FontName &&
             Block->Color == O.Block->Color && Block->MatDump == O.Block->MatDump;
    }
  };
  struct TKeyHash {
    std::size_t operator()(const TKey& K) const {
      std::size_t H = 0;
      auto Mix = [&H](std::size_t V) { H ^= V + 0x9e3779b97f4a7c15ULL + (H << 6) + (H >> 2); };
      for (double D : {K.P1X, K.P2X, K.P2Y}) {
        std::uint64_t Bits = 0;
        std::memcpy(&Bits, &D, sizeof Bits);
        Mix(std::hash<std::uint64_t>{}(Bits));
      }
      Mix(std::hash<std::string>{}(K.Block->FontName));
      Mix(std::hash<std::string>{}(K.Block->Color));
      Mix(std::hash<std::string>{}(K.Block->MatDump));
      return H;
    }
  };
  struct TGroup {
    TKey Key;  // of its first member; the others agree in every value
    std::set<int32_t> Members;
  };
  struct TBand {
    std::vector<TGroup> Groups;
    std::unordered_map<TKey, std::size_t, TKeyHash> ByKey;
  };
  struct TSlot {
    TWhere Where = TWhere::None;
    int64_t Band = 0;
    double P1X = 0, P2X = 0, P2Y = 0;  // as filed
  };

  static bool BandOf(double Y, int64_t& Band) { return GridRow(Y, kBandHeight, Band); }

  // Takes a block out of its group; an empty group is replaced by the
  // band's last one.
  void Remove(int32_t Index, const TSlot& St, const TPDFTextFunnelBlock& B) {
    TBand& List = FBands[St.Band];
    auto It = List.ByKey.find(TKey{St.P1X, St.P2X, St.P2Y, &B});
    if (It == List.ByKey.end()) return;
    const std::size_t At = It->second;
    TGroup& G = List.Groups[At];
    G.Members.erase(Index);
    // The key may still name the block that leaves: its values are those
    // of the members that stay, and its strings never change.
    if (!G.Members.empty()) return;
    List.ByKey.erase(It);
    if (At + 1 != List.Groups.size()) {
      List.Groups[At] = std::move(List.Groups.back());
      List.ByKey[List.Groups[At].Key] = At;
    }
    List.Groups.pop_back();
  }

 private:
  std::unordered_map<int64_t, TBand> FBands;
  std::vector<int32_t> FAlways;
  std::vector<TSlot> FSlots;
};

// Files every block in the rows of kOverlapRowHeight that its height P1.Y …
// P3.Y meets, so the overlap test of a run reads only the blocks of the row its
// centre lies in. A block that can contain no point (P1.Y above P3.Y, or NaN)
// is not filed; a merge that moves P3 files the block in the new rows as well,
// and the rows it left keep it (the test reads the block's own corners, so a
// stale filing costs a comparison, never a wrong answer). Row numbers are
// floor(y / height), which never decreases as y grows, so a centre with
// P1.Y <= y <= P3.Y lies in one of the block's rows. The answer of the overlap
// test does not depend on the order the blocks are tested in.
class TPDFTextFunnel::TOverlapIndex {
 public:
  void Clear() {
    FRows.clear();
    FAlways.clear();
    FSlots.clear();
  }

  // Files block Index (new, or grown by a merge).
  void Place(int32_t Index, const TPDFTextFunnelBlock& B) {
    const std::size_t Slot = static_cast<std::size_t>(Index);
    if (Slot >= FSlots.size()) FSlots.resize(Slot + 1);
    TSlot& St = FSlots[Slot];
    if (St.Always) return;
    if (!(B.P1.Y <= B.P3.Y)) return;  // contains no point for now
    int64_t Lo = 0, Hi = 0;
    if (!RowOf(B.P1.Y, Lo) || !RowOf(B.P3.Y, Hi)) {
      MakeAlways(Index, St);
      return;
    }
    const int64_t NewLo = St.Filed ? std::min(Lo, St.Lo) : Lo;
    const int64_t NewHi = St.Filed ? std::max(Hi, St.Hi) : Hi;
    if (NewHi - NewLo + 1 > kMaxOverlapRowsPerBlock) {
      MakeAlways(Index, St);
      return;
    }
    for (int64_t Row = NewLo; Row <= NewHi; ++Row) {
      if (!St.Filed || Row < St.Lo || Row > St.Hi) FRows[Row].push_back(Index);
    }
    St.Filed = true;
    St.Lo = NewLo;
    St.Hi = NewHi;
  }

  // Calls Fn for every block filed in the row of Y and every block in the
  // always-read list until Fn returns true; returns whether it did. A block
  // may be offered twice.
  template <class TVisit>
  bool AnyOf(double Y, TVisit&& Fn) const {
    int64_t Row = 0;
    if (RowOf(Y, Row)) {
      auto It = FRows.find(Row);
      if (It != FRows.end()) {
        for (int32_t Index : It->second) {
          if (Fn(Index)) return true;
        }
      }
    }
    for (int32_t Index : FAlways) {
      if (Fn(Index)) return true;
    }
    return false;
  }

 private:
  struct TSlot {
    bool Filed = false;   // in the rows Lo … Hi
    bool Always = false;  // in FAlways
    int64_t Lo = 0, Hi = 0;
  };

  static bool RowOf(double Y, int64_t& Row) { return GridRow(Y, kOverlapRowHeight, Row); }

  void MakeAlways(int32_t Index, TSlot& St) {
    St.Always = true;
    FAlways.push_back(Index);
  }

  std::unordered_map<int64_t, std::vector<int32_t>> FRows;
  std::vector<int32_t> FAlways;
  std::vector<TSlot> FSlots;
};

// ---------------------------------------------------------------------------

TPDFTextFunnel::TPDFTextFunnel()
    : FIndex(std::make_unique<TMatchIndex>()), FOverlaps(std::make_unique<TOverlapIndex>()) {}

TPDFTextFunnel::~TPDFTextFunnel() = default;

void TPDFTextFunnel::Clear() {
  FTextBlocks.clear();
  // The working order refers to the blocks just dropped.
  SList.clear();
  FIndex->Clear();
  FOverlaps->Clear();
  FOverlapsFiled = false;
  FLastBlock = -1;
  FContinueLast = false;
  std::fill(std::begin(FRecent), std::end(FRecent), -1);
}

void TPDFTextFunnel::SetArea(double Left, double Top, double Width, double Height) {
  FHasArea = true;
  FAreaLeft = Left;
  FAreaTop = Top;
  FAreaRight = Left + Width;
  FAreaBottom = Top - Height;
}

void TPDFTextFunnel::SetOptions(const TKPLExtractionOptions& Options) {
  FWordGap = Options.WordGap;
  FIgnoreFont = Options.IgnoreFont;
  FIgnoreColor = Options.IgnoreColor;
  FIgnoreBlocks = Options.IgnoreBlocks;
  FSortBlocks = Options.SortBlocks;
  FSplitOnDoubleSpace = Options.SplitOnDoubleSpace;
  FTrimCharsOutsideArea = Options.TrimCharsOutsideArea;
  FSpecialMatch = Options.SpecialMatch;
  FIgnoreRotated = Options.IgnoreRotated;
  FTrimWhitespace = Options.TrimWhitespace;
  FOutputNonAscii = Options.OutputNonAscii;
  FRemoveUnderscoreLines = Options.RemoveUnderscoreLines;
  FHasArea = false;
  FAreaLeft = FAreaTop = FAreaRight = FAreaBottom = 0.0;
  if (Options.HasArea)
    SetArea(Options.AreaLeft, Options.AreaTop, Options.AreaWidth, Options.AreaHeight);
  FOutputCMYK = Options.OutputCMYK;
  FIgnoreDescenders = Options.IgnoreDescenders;
  FIgnoreOverlaps = Options.IgnoreOverlaps;
  FIgnoreDuplicates = Options.IgnoreDuplicates;
  FHorzScaleFactor = Options.HorzScaleFactor;
  FVertScaleFactor = Options.VertScaleFactor;
}

TPDFTextFunnelBlock TPDFTextFunnel::GetBlock(int32_t Index) const {
  if (Index < 0 || Index >= BlockCount()) return TPDFTextFunnelBlock{};
  return FTextBlocks[static_cast<std::size_t>(Index)];
}

TPDFTextFunnelBlock& TPDFTextFunnel::TextBlock(int32_t I) {
  if (I < 0 || I >= SListCount()) throw EKPLError("text block position out of range");
  return FTextBlocks[static_cast<std::size_t>(SList[static_cast<std::size_t>(I)])];
}

bool TPDFTextFunnel::Compatible(const TPDFTextFunnelBlock& B, const TMatchQuery& Q) const {
  return (FIgnoreFont || B.FontName == Q.Font) && (FIgnoreColor || B.Color == Q.HexColor) &&
         (FIgnoreBlocks || B.MatDump == Q.Signature);
}

TPDFTextFunnel::TRunMatch TPDFTextFunnel::FindMatchPlain(const TMatchQuery& Q) const {
  TRunMatch M;
  const std::size_t Count = FTextBlocks.size();
  const std::size_t Start = FSpecialMatch && Count > 0 ? Count - 1 : 0;
  for (std::size_t I = Start; I < Count; ++I) {
    const TPDFTextFunnelBlock& B = FTextBlocks[I];
    if (Compatible(B, Q) && Q.ContinuationLimit > ContinuationDistance(B, Q.Sx, Q.Sy)) {
      M.Index = static_cast<int32_t>(I);
      return M;
    }
  }
  for (std::size_t I = Start; I < Count; ++I) {
    const TPDFTextFunnelBlock& B = FTextBlocks[I];
    double D = 0.0;
    if (Compatible(B, Q) && IsGapCandidate(B, Q.Sx, Q.Sy, Q.GapLimit, D)) {
      M.Index = static_cast<int32_t>(I);
      M.Gap = true;
      M.Close = D < Q.GapLimit * kCloseGapFraction;
      return M;
    }
  }
  return M;
}

TPDFTextFunnel::TRunMatch TPDFTextFunnel::FindMatchIndexed(const TMatchQuery& Q) {
  TRunMatch M;
  // Rounding in the distance computations is far below this margin.
  const double Pad = (std::fabs(Q.Sx) + std::fabs(Q.Sy) + 1.0) * 1e-9;

  const double R = Q.ContinuationLimit;
  if (R > 0.0) {  // otherwise no distance, not even 0, is below it
    int32_t Best = -1;
    const bool Ok = FIndex->Visit(Q.Sy - R - Pad, Q.Sy + R + Pad, Q.Sx, R + Pad, [&](int32_t I) {
      if (Best >= 0 && I > Best) return;
      const TPDFTextFunnelBlock& B = FTextBlocks[static_cast<std::size_t>(I)];
      if (Compatible(B, Q) && R > ContinuationDistance(B, Q.Sx, Q.Sy)) Best = I;
    });
    if (!Ok) return FindMatchPlain(Q);
    if (Best >= 0) {
      M.Index = Best;
      return M;
    }
  }

  const double G = Q.GapLimit;
  if (G > 0.0) {
    const double Ry = std::min(G, kGapBaselineTolerance);
    int32_t Best = -1;
    double BestD = 0.0;
    const bool Ok = FIndex->Visit(Q.Sy - Ry - Pad, Q.Sy + Ry + Pad, Q.Sx, G + Pad, [&](int32_t I) {
      if (Best >= 0 && I > Best) return;
      const TPDFTextFunnelBlock& B = FTextBlocks[static_cast<std::size_t>(I)];
      double D = 0.0;
      if (Compatible(B, Q) && IsGapCandidate(B, Q.Sx, Q.Sy, G, D)) {
        Best = I;
        BestD = D;
      }
    });
    if (!Ok) return FindMatchPlain(Q);
    if (Best >= 0) {
      M.Index = Best;
      M.Gap = true;
      M.Close = BestD < G * kCloseGapFraction;
    }
  }
  return M;
}

// The four linear entries, each with at most 4 decimals, joined without a
// separator. Identical matrices (compared bit for bit) reuse the last text.
const std::string& TPDFTextFunnel::MatrixSignature(const TPDFXForm& Mat) {
  const double M[4] = {Mat.eM11, Mat.eM12, Mat.eM21, Mat.eM22};
  if (FSignature.empty() || std::memcmp(M, FSignatureMat, sizeof M) != 0) {
    std::memcpy(FSignatureMat, M, sizeof M);
    FSignature.clear();
    for (double V : M) FSignature += FormatEngineNumber(V, kSignatureDecimals);
  }
  return FSignature;
}

// ---------------------------------------------------------------------------
// Adding a run, step by step.

// The run being added. Its text and offsets live in the funnel's reused
// buffers, so a run that merges allocates nothing.
struct TPDFTextFunnel::TRun {
  const TPDFXForm& Mat;
  std::u16string& Text;
  std::vector<double>& Rel;  // each character's offset from the first one
  double X, Y, Width, Height;
  bool Rotated = false;      // kept under IgnoreRotated though turned
  bool RightToLeft = false;  // Text holds a right-to-left character
  bool Marks = false;        // right-to-left, and nothing but nonspacing marks
};

// The run's corners in page space, its base position and the matrix's x
// scale that turns relative offsets into page-space positions.
struct TPDFTextFunnel::TRunBox {
  TPDFDoublePoint P1, P2, P3, P4;
  double Base = 0.0;
  double Scale = 0.0;
  double Pos(const TRun& R, std::size_t I) const { return R.Rel[I] * Scale + P1.X; }
};

// NUL characters are removed; the offsets keep their places, so offset i
// belongs to the i-th remaining character. A caller that hands fewer offsets
// than characters gets the missing ones placed at the last known offset
// rather than read past the array. False when no character is left.
inline bool TPDFTextFunnel::TakeText(TRun& R, std::u16string_view AText,
                                     std::span<const double> ADXoffsets) {
  R.Text.resize(AText.size());
  std::size_t Kept = 0;
  for (char16_t Ch : AText) {
    if (Ch != 0) R.Text[Kept++] = Ch;
  }
  R.Text.resize(Kept);
  if (Kept == 0) return false;
  auto Offset = [&](std::size_t I) {
    if (I < ADXoffsets.size()) return ADXoffsets[I];
    return ADXoffsets.empty() ? 0.0 : ADXoffsets.back();
  };
  R.Rel.resize(R.Text.size());
  const double First = Offset(0);
  for (std::size_t I = 0; I < R.Text.size(); ++I) R.Rel[I] = Offset(I) - First;
  return true;
}

// Keeps characters F..L: the width ends where character L + 1 starts (or
// stays the run's end), offsets restart at 0 and the run start moves to
// character F.
void TPDFTextFunnel::CutRun(TRun& R, std::size_t F, std::size_t L) {
  const double Shift = R.Rel[F];
  R.Width = L + 1 < R.Text.size() ? R.Rel[L + 1] - Shift : R.Width - Shift;
  R.Text.erase(L + 1);
  R.Text.erase(0, F);
  for (std::size_t I = 0; I < R.Text.size(); ++I) R.Rel[I] = R.Rel[F + I] - Shift;
  R.Rel.resize(R.Text.size());
  R.X += Shift;
}

// Rotated runs, blanks at both ends and underscore rules drawn as text.
// False when the run is dropped.
bool TPDFTextFunnel::PassesTextFilters(TRun& R) {
  if (FIgnoreRotated && (R.Mat.eM12 != 0.0 || R.Mat.eM21 != 0.0)) {
    if (R.Mat.eM21 >= kRotatedShearLimit) return false;
    R.Rotated = true;
  }
  if (FTrimWhitespace) {
    const std::size_t F = R.Text.find_first_not_of(u' ');
    if (F == std::u16string::npos) return false;
    CutRun(R, F, R.Text.find_last_not_of(u' '));
  }
  return !(FRemoveUnderscoreLines && AllChars(R.Text, u'_'));
}

// The extraction area, tested on the run start S; with TrimCharsOutsideArea
// the characters outside it are cut off. False when the run is dropped.
bool TPDFTextFunnel::ClipToArea(TRun& R, const TPDFDoublePoint& S) {
  if (S.Y > FAreaTop || S.Y < FAreaBottom) return false;
  if (!FTrimCharsOutsideArea) return !(S.X < FAreaLeft || S.X > FAreaRight);
  if (!(FAreaBottom < S.Y && S.Y < FAreaTop)) return false;
  const std::size_t N = R.Text.size();
  std::size_t First = N, Last = 0;
  for (std::size_t I = 0; I < N; ++I) {
    const double CharX = R.Rel[I] * R.Mat.eM11 + S.X;
    if (FAreaLeft < CharX && CharX < FAreaRight) {
      if (First == N) First = I;
      Last = I;
    }
  }
  if (First == N) return false;
  CutRun(R, First, Last);
  return true;
}

// Runs printed over an existing block (shadows, fake bold): true when the
// run's centre lies in a block (one with the same text, under
// IgnoreDuplicates), or the run is all blanks.
bool TPDFTextFunnel::OverlapsABlock(const TRun& R) {
  if (AllChars(R.Text, u' ')) return true;
  const TPDFDoublePoint C = TransformPoint(R.Mat, R.X + R.Width / 2, R.Y + R.Height / 2);
  auto Covers = [&](const TPDFTextFunnelBlock& B) {
    const double RightEdge = R.Rotated ? B.P3.X - (B.P3.X - B.P1.X) * kRotatedOverlapTrim : B.P3.X;
    if (!(B.P1.X <= C.X && C.X <= RightEdge && B.P1.Y <= C.Y && C.Y <= B.P3.Y)) return false;
    return !FIgnoreDuplicates || B.Text == R.Text;
  };
  if (!FUseMatchIndex) return std::any_of(FTextBlocks.begin(), FTextBlocks.end(), Covers);
  if (!FOverlapsFiled) {
    // The index is kept only once overlaps are tested, so a page extracted
    // without the option does not pay for it.
    for (std::size_t I = 0; I < FTextBlocks.size(); ++I) {
      FOverlaps->Place(static_cast<int32_t>(I), FTextBlocks[I]);
    }
    FOverlapsFiled = true;
  }
  return FOverlaps->AnyOf(
      C.Y, [&](int32_t I) { return Covers(FTextBlocks[static_cast<std::size_t>(I)]); });
}

// The block the run continues or joins across a gap, found from the run
// start S; distances are measured in the run's font size.
inline TPDFTextFunnel::TRunMatch TPDFTextFunnel::FindMatch(const TRun& R, const TPDFDoublePoint& S,
                                                           std::string_view Font,
                                                           const TPDFTextColor& Color,
                                                           double TextSize, bool ContinueLast,
                                                           const TRunBox& Box) {
  TMatchQuery Q;
  Q.Sx = S.X;
  Q.Sy = S.Y;
  Q.Font = Font;
  Q.HexColor = Color.HexColor;
  Q.Signature = MatrixSignature(R.Mat);
  Q.ContinuationLimit = TextSize / kContinuationDivisor;
  Q.GapLimit = TextSize * FWordGap / kWordGapBase;
  TRunMatch M;
  if (R.RightToLeft && MatchBlockAfter(Q, Box, R.Marks, M)) return M;
  if (ContinueLast && MatchLastBlock(Q, M)) return M;
  return FUseMatchIndex && !FSpecialMatch ? FindMatchIndexed(Q) : FindMatchPlain(Q);
}

// The next glyph of a letter-spaced show and the block its previous glyph
// went to: a continuation or a gap by the usual measures, but that block
// answers first. Otherwise an earlier block ending near the glyph (the word
// before, on the same line) took it, and the word lost its first letter
// ("fifty" came out "ifty", its "f" alone on another row).
bool TPDFTextFunnel::MatchLastBlock(const TMatchQuery& Q, TRunMatch& M) const {
  if (FLastBlock < 0 || FLastBlock >= BlockCount()) return false;
  const TPDFTextFunnelBlock& B = FTextBlocks[static_cast<std::size_t>(FLastBlock)];
  if (!Compatible(B, Q)) return false;
  if (Q.ContinuationLimit > ContinuationDistance(B, Q.Sx, Q.Sy)) {
    M.Index = FLastBlock;
    return true;
  }
  double D = 0.0;
  if (!IsGapCandidate(B, Q.Sx, Q.Sy, Q.GapLimit, D)) return false;
  M.Index = FLastBlock;
  M.Gap = true;
  M.Close = D < Q.GapLimit * kCloseGapFraction;
  return true;
}

// A right-to-left run drawn in reading order: it ends where one of the last
// blocks of right-to-left text starts, within a tenth of its font size
// (continued), or left of it within the word gap on its baseline (joined
// across a gap; a run of marks only is taken as continued). Only text along
// a horizontal baseline, left to right in page space; the newest block that
// fits answers.
bool TPDFTextFunnel::MatchBlockAfter(const TMatchQuery& Q, const TRunBox& Box, bool Marks,
                                     TRunMatch& M) const {
  if (!(Box.P1.Y == Box.P2.Y && Box.P1.X <= Box.P2.X)) return false;
  for (const int32_t Index : FRecent) {
    if (Index < 0 || Index >= BlockCount()) continue;
    const TPDFTextFunnelBlock& B = FTextBlocks[static_cast<std::size_t>(Index)];
    if (!B.RightToLeft || B.P1.Y != B.P2.Y || !Compatible(B, Q)) continue;
    // Marks over a block drawn in reading order belong to its last letter,
    // whatever their own baseline.
    if (Marks && B.DrawnAsRead && std::fabs(B.P1.Y - Box.P1.Y) < kGapBaselineTolerance &&
        B.P1.X - Q.GapLimit < Box.P1.X && Box.P1.X <= B.P2.X) {
      M.Index = Index;
      M.Before = true;
      return true;
    }
    if (!(Box.P1.X < B.P1.X)) continue;
    const double D = std::hypot(B.P1.X - Box.P2.X, B.P1.Y - Box.P2.Y);
    if (Q.ContinuationLimit > D) {
      M.Index = Index;
      M.Before = true;
      return true;
    }
    if (Box.P2.X < B.P1.X && std::fabs(B.P1.Y - Box.P2.Y) < kGapBaselineTolerance &&
        Q.GapLimit > D) {
      M.Index = Index;
      M.Before = true;
      M.Gap = true;
      // Marks sit on a letter, wherever the font places them: never a word gap.
      M.Close = Marks || D < Q.GapLimit * kCloseGapFraction;
      return true;
    }
  }
  return false;
}

// The corners; the base position is P1.Y for a run turned by 90 degrees.
inline TPDFTextFunnel::TRunBox TPDFTextFunnel::BoxOf(const TRun& R) {
  const TPDFXForm& Mat = R.Mat;
  TRunBox Box;
  Box.P1 = TransformPoint(Mat, R.X, R.Y);
  Box.P2 = TransformPoint(Mat, R.X + R.Width, R.Y);
  Box.P3 = TransformPoint(Mat, R.X + R.Width, R.Y + R.Height);
  Box.P4 = TransformPoint(Mat, R.X, R.Y + R.Height);
  const bool TurnedBy90 = Mat.eM11 == 0.0 && Mat.eM12 > 0.0 && Mat.eM21 < 0.0 && Mat.eM22 == 0.0;
  Box.Base = TurnedBy90 ? Box.P1.Y : Box.P1.X;
  Box.Scale = Mat.eM11;
  return Box;
}

// Appends the run to the matched block and moves the block's end. False, and
// nothing changed, when a word break under SplitWords keeps the run apart.
inline bool TPDFTextFunnel::MergeInto(const TRunMatch& M, const TRun& R, const TRunBox& Box) {
  TPDFTextFunnelBlock& B = FTextBlocks[static_cast<std::size_t>(M.Index)];
  const std::size_t N = R.Text.size();
  if (M.Gap && FSplitWords && !M.Close) return false;
  // The position of the run's first character: the block's old end when a
  // close gap is bridged under SplitWords, the base for a continuation.
  std::size_t From = 1;
  if (!M.Gap) {
    B.DXoffsets.push_back(Box.Base);
  } else if (FSplitWords) {
    B.DXoffsets.push_back(B.P2.X);
  } else {
    if (!M.Close) {
      // A blank stands for the gap, at the block's old end.
      B.Text.push_back(u' ');
      B.DXoffsets.push_back(B.P2.X);
    }
    From = 0;
  }
  B.Text += R.Text;
  for (std::size_t I = From; I < N; ++I) B.DXoffsets.push_back(Box.Pos(R, I));
  // Right-to-left text drawn in reading order (a mark set on its letter)
  // does not pull the block's end back.
  const bool KeepEnd = R.RightToLeft && B.RightToLeft && B.P1.Y == B.P2.Y && Box.P1.Y == Box.P2.Y &&
                       Box.P2.X < B.P2.X;
  if (!KeepEnd) {
    B.P2 = Box.P2;
    B.P3 = Box.P3;
  }
  B.RightToLeft = B.RightToLeft || R.RightToLeft;
  FIndex->Place(M.Index, B);
  if (FOverlapsFiled) FOverlaps->Place(M.Index, B);
  return true;
}

// Appends the run, drawn left of the block's start, to the block's text and
// moves the block's start to the run's. False, and nothing changed, when a
// word break under SplitWords keeps the run apart.
bool TPDFTextFunnel::MergeBefore(const TRunMatch& M, const TRun& R, const TRunBox& Box) {
  TPDFTextFunnelBlock& B = FTextBlocks[static_cast<std::size_t>(M.Index)];
  if (M.Gap && FSplitWords && !M.Close) return false;
  if (M.Gap && !FSplitWords && !M.Close) {
    // A blank stands for the gap, at the run's end.
    B.Text.push_back(u' ');
    B.DXoffsets.push_back(Box.P2.X);
  }
  B.Text += R.Text;
  for (std::size_t I = 0; I < R.Text.size(); ++I) B.DXoffsets.push_back(Box.Pos(R, I));
  // Marks leave the start at their letter: the next letter to the left ends
  // there.
  if (!R.Marks) {
    B.P1.X = Box.P1.X;
    B.P4.X = Box.P4.X;
    B.DrawnAsRead = true;
  }
  FIndex->Place(M.Index, B);
  if (FOverlapsFiled) FOverlaps->Place(M.Index, B);
  return true;
}

void TPDFTextFunnel::NoteRecentBlock(int32_t Index) {
  if (FRecent[0] == Index) return;
  std::size_t At = kRecentBlocks - 1;
  for (std::size_t I = 0; I + 1 < kRecentBlocks; ++I) {
    if (FRecent[I] == Index) {
      At = I;
      break;
    }
  }
  for (std::size_t I = At; I > 0; --I) FRecent[I] = FRecent[I - 1];
  FRecent[0] = Index;
}

// A block of its own for the run.
void TPDFTextFunnel::AppendBlock(const TRun& R, const TRunBox& Box, std::string_view Font,
                                 const TPDFTextColor& Color, double TextSize) {
  TPDFTextFunnelBlock B;
  B.P1 = Box.P1;
  B.P2 = Box.P2;
  B.P3 = Box.P3;
  B.P4 = Box.P4;
  B.Text = R.Text;
  const std::size_t N = R.Text.size();
  B.DXoffsets.resize(N);
  for (std::size_t I = 0; I < N; ++I) B.DXoffsets[I] = R.Rel[I] * Box.Scale + Box.Base;
  B.FontName = std::string(Font);
  B.MatDump = MatrixSignature(R.Mat);
  B.Color = Color.HexColor;
  B.TextSize = TextSize;
  B.ColorArray = Color.Color;
  B.RightToLeft = R.RightToLeft;
  FTextBlocks.push_back(std::move(B));
  const int32_t Index = BlockCount() - 1;
  FIndex->Place(Index, FTextBlocks.back());
  if (FOverlapsFiled) FOverlaps->Place(Index, FTextBlocks.back());
}

// A dropped run changes nothing, FMatch included; an accepted one leaves
// FMatch true.
void TPDFTextFunnel::AddText(const TPDFXForm& Mat, std::u16string_view AText,
                             const TPDFTextColor& Color, std::string_view Font, double TextSize,
                             double X, double Y, double Width, double Height,
                             std::span<const double> ADXoffsets) {
  TRun R{Mat, FRunText, FRel, X, Y, Width, Height};
  const bool ContinueLast = std::exchange(FContinueLast, false);
  if (!TakeText(R, AText, ADXoffsets)) return;
  if (!PassesTextFilters(R)) return;
  const TPDFDoublePoint S = TransformPoint(Mat, R.X, R.Y);
  if (FHasArea && !ClipToArea(R, S)) return;
  if (FIgnoreOverlaps && OverlapsABlock(R)) return;
  R.RightToLeft = HasRightToLeft(R.Text);
  R.Marks = R.RightToLeft && AllMarks(R.Text);
  const TRunBox Box = BoxOf(R);
  TRunMatch M;
  if (FMatch && !FTextBlocks.empty()) M = FindMatch(R, S, Font, Color, TextSize, ContinueLast, Box);
  const bool Merged = M.Index >= 0 && (M.Before ? MergeBefore(M, R, Box) : MergeInto(M, R, Box));
  if (!Merged) {
    AppendBlock(R, Box, Font, Color, TextSize);
    FLastBlock = BlockCount() - 1;
  } else {
    FLastBlock = M.Index;
  }
  NoteRecentBlock(FLastBlock);
  FMatch = true;
}

// ---------------------------------------------------------------------------
// Layout values and the record outputs.

void TPDFTextFunnel::UpdateSList() {
  for (TPDFTextFunnelBlock& B : FTextBlocks) {
    B.Left = RoundLayout(B.P1.X);
    B.Top = RoundLayout(FPageHeight - B.P3.Y);
    B.Right = RoundLayout(B.P3.X);
    B.Bottom = RoundLayout(FPageHeight - B.P1.Y);
    B.Width = B.Right - B.Left;
    B.Height = B.Bottom - B.Top;
    B.LeftLine = B.RightLine = B.UpLine = B.DownLine = -1;
    B.VCentre = RoundLayout(B.Height / 2.0) + B.Top;
    B.HCentre = RoundLayout(B.Width / 2.0) + B.Left;
  }
  SList.resize(FTextBlocks.size());
  for (std::size_t I = 0; I < SList.size(); ++I) SList[I] = static_cast<int32_t>(I);
}

// Blocks with equal keys keep their creation order.
void TPDFTextFunnel::SortSListByTopLeft() {
  std::stable_sort(SList.begin(), SList.end(), [this](int32_t A, int32_t B) {
    const TPDFTextFunnelBlock& BA = FTextBlocks[static_cast<std::size_t>(A)];
    const TPDFTextFunnelBlock& BB = FTextBlocks[static_cast<std::size_t>(B)];
    if (BA.Top != BB.Top) return BA.Top < BB.Top;
    return BA.Left < BB.Left;
  });
}

// A block's text as a record field: a double quote gets a backslash before
// it, and control characters become blanks (records are one line each).
std::u16string TPDFTextFunnel::EscapedText(std::u16string_view Text) {
  std::u16string Out;
  Out.reserve(Text.size() + 8);
  for (char16_t Ch : Text) {
    if (Ch == u'"') Out.push_back(u'\\');
    Out.push_back(Ch);
  }
  MendWrittenText(Out.data(), Out.size());
  return Out;
}

const std::u16string& TPDFTextFunnel::SeenText(const TPDFTextFunnelBlock& B,
                                               std::u16string& Scratch,
                                               std::vector<std::size_t>* Order) {
  // Positions are along x but for text turned by about 90 degrees.
  const bool Along = std::fabs(B.P2.Y - B.P1.Y) <= std::fabs(B.P2.X - B.P1.X);
  if (!B.RightToLeft || !Along || !SeenOrder(B.Text, B.DXoffsets, FSeenOrder)) {
    if (Order != nullptr) {
      Order->resize(B.Text.size());
      std::iota(Order->begin(), Order->end(), std::size_t{0});
    }
    return B.Text;
  }
  Scratch.resize(B.Text.size());
  for (std::size_t I = 0; I < Scratch.size(); ++I) Scratch[I] = B.Text[FSeenOrder[I]];
  if (Order != nullptr) *Order = FSeenOrder;
  return Scratch;
}

std::u16string TPDFTextFunnel::GetCSV() {
  UpdateSList();
  if (FSortBlocks) SortSListByTopLeft();
  auto Num = [](std::u16string& Out, double V, int Decimals) {
    AppendWidened(Out, FormatEngineNumber(V, Decimals));
  };
  // Origins 2 and 3 measure x from the right edge, 1 and 2 y from the top.
  const bool FlipX = FOrigin == 2 || FOrigin == 3;
  const bool FlipY = FOrigin == 1 || FOrigin == 2;
  auto Point = [&](std::u16string& Out, const TPDFDoublePoint& P) {
    Num(Out, FlipX ? FPageWidth * FScale - P.X * FScale : P.X * FScale, kCoordinateDecimals);
    Out.push_back(u',');
    Num(Out, FlipY ? FPageHeight * FScale - P.Y * FScale : P.Y * FScale, kCoordinateDecimals);
    Out.push_back(u',');
  };

  std::u16string Out;
  std::u16string Text, Scratch;
  std::vector<std::size_t> Order, Seen;
  std::vector<double> Widths, Dx;
  for (int32_t Index : SList) {
    const TPDFTextFunnelBlock& B = FTextBlocks[static_cast<std::size_t>(Index)];
    // Right-to-left text in reading order, from the order it is seen in;
    // the widths follow their characters.
    Text = SeenText(B, Scratch, FOutputWidths ? &Seen : nullptr);
    const bool Reordered = SeenToReadOrder(Text, FOutputWidths ? &Order : nullptr);
    Out.push_back(u'"');
    AppendWidened(Out, B.FontName);
    Out += u"\",";
    AppendWidened(Out, B.Color);
    Out.push_back(u',');
    Num(Out, B.TextSize, kSizeDecimals);
    Out.push_back(u',');
    Point(Out, B.P1);
    Point(Out, B.P2);
    Point(Out, B.P3);
    Point(Out, B.P4);
    Out.push_back(u'"');
    Out += EscapedText(Text);
    Out.push_back(u'"');
    Out += kCrLf;
    if (FOutputWidths) {
      Dx.clear();
      for (std::size_t I : Seen)
        if (I < B.DXoffsets.size()) Dx.push_back(B.DXoffsets[I]);
      Widths.clear();
      for (std::size_t I = 0; I + 1 < Dx.size(); ++I)
        Widths.push_back((Dx[I + 1] - Dx[I]) * FScale);
      if (!Dx.empty()) {
        // The last character runs to the block's end edge: along y for text
        // whose baseline is not horizontal.
        const double End = B.P2.Y != B.P1.Y ? B.P3.Y : B.P3.X;
        Widths.push_back((End - Dx.back()) * FScale);
      }
      for (std::size_t I = 0; I < Widths.size(); ++I) {
        const std::size_t From =
            Reordered && I < Order.size() && Order[I] < Widths.size() ? Order[I] : I;
        if (I > 0) Out.push_back(u',');
        Num(Out, Widths[From], kCoordinateDecimals);
      }
      Out += kCrLf;
    }
  }
  return Out;
}

std::u16string TPDFTextFunnel::GetRawText() {
  UpdateSList();
  if (FSortBlocks) SortSListByTopLeft();
  std::u16string Out;
  std::u16string Text, Scratch;
  for (int32_t Index : SList) {
    Text = SeenText(FTextBlocks[static_cast<std::size_t>(Index)], Scratch, nullptr);
    SeenToReadOrder(Text);
    Out += EscapedText(Text);
    Out += kCrLf;
  }
  return Out;
}

// ---------------------------------------------------------------------------
// Text lines.

void TPDFTextFunnel::SetTokenAdjacency() {
  std::vector<int32_t> RowOwner(kOwnerRows, -1);
  UpdateSList();
  std::stable_sort(SList.begin(), SList.end(), [this](int32_t A, int32_t B) {
    const TPDFTextFunnelBlock& BA = FTextBlocks[static_cast<std::size_t>(A)];
    const TPDFTextFunnelBlock& BB = FTextBlocks[static_cast<std::size_t>(B)];
    if (BA.Left != BB.Left) return BA.Left < BB.Left;
    return BA.Top < BB.Top;
  });
  const int32_t Count = SListCount();
  auto Blk = [this](int32_t K) -> TPDFTextFunnelBlock& {
    return FTextBlocks[static_cast<std::size_t>(SList[static_cast<std::size_t>(K)])];
  };

  // Anchors: blocks that are the first, from the left, on more than half of
  // their own rows.
  struct TPDFIntPair {
    int32_t VCentre;
    int32_t Index;
  };
  std::vector<TPDFIntPair> Anchors;
  for (int32_t K = 0; K < Count; ++K) {
    const TPDFTextFunnelBlock& B = Blk(K);
    if (B.Height > kMaxAnchorHeight) continue;
    int32_t Taken = 0;
    const int32_t From = std::max<int32_t>(B.Top, 0);
    const int32_t To = std::min<int32_t>(B.Bottom, kOwnerRows - 1);
    for (int32_t Row = From; Row <= To; ++Row) {
      if (RowOwner[static_cast<std::size_t>(Row)] == -1) {
        RowOwner[static_cast<std::size_t>(Row)] = K;
        ++Taken;
      }
    }
    if (Taken > 0 && Taken > B.Height / 2.0) Anchors.push_back(TPDFIntPair{B.VCentre, K});
  }

  // The nearest anchor by vertical centre, the earliest listed on ties:
  // distinct centres in ascending order, each with its earliest anchor.
  std::vector<std::pair<int32_t, int32_t>> Centres;  // (VCentre, anchor list position)
  Centres.reserve(Anchors.size());
  for (std::size_t I = 0; I < Anchors.size(); ++I) {
    Centres.emplace_back(Anchors[I].VCentre, static_cast<int32_t>(I));
  }
  std::sort(Centres.begin(), Centres.end());
  Centres.erase(std::unique(Centres.begin(), Centres.end(),
                            [](const auto& A, const auto& B) { return A.first == B.first; }),
                Centres.end());
  auto NearestAnchor = [&](int32_t VCentre) -> int32_t {
    auto It = std::lower_bound(Centres.begin(), Centres.end(), std::make_pair(VCentre, INT32_MIN));
    int64_t BestDist = kMaxAnchorDistance;
    int32_t BestPos = -1;
    auto Consider = [&](const std::pair<int32_t, int32_t>& C) {
      const int64_t Dist = std::llabs(static_cast<int64_t>(C.first) - VCentre);
      if (Dist < BestDist || (Dist == BestDist && BestPos >= 0 && C.second < BestPos)) {
        BestDist = Dist;
        BestPos = C.second;
      }
    };
    if (It != Centres.end()) Consider(*It);
    if (It != Centres.begin()) Consider(*std::prev(It));
    return BestPos < 0 ? -1 : Anchors[static_cast<std::size_t>(BestPos)].Index;
  };

  // Links from left to right. A link p -> q that q points back at is never
  // undone: q's left link is only set when q itself is placed (it is -1 until
  // then), and a right link is only replaced when its target does not point
  // back. So a chain only ever grows at its end, and the walk to the end can
  // resume where the last walk from the same anchor stopped; without that, a
  // long chain made one block at a time costs its length squared.
  std::vector<int32_t> ChainEnd(static_cast<std::size_t>(Count), -1);
  for (int32_t K = 0; K < Count; ++K) {
    const int32_t Anchor = NearestAnchor(Blk(K).VCentre);
    if (Anchor < 0 || Anchor == K) continue;
    int32_t A = ChainEnd[static_cast<std::size_t>(Anchor)];
    if (A < 0) A = Anchor;
    // The step bound stops a cycle that odd geometry (blocks narrower than
    // the overlap allowance) could build.
    for (int32_t Steps = 0; Steps < Count; ++Steps) {
      const int32_t Next = Blk(A).RightLine;
      if (Next == -1 || Blk(Next).LeftLine != A) break;
      A = Next;
    }
    ChainEnd[static_cast<std::size_t>(Anchor)] = A;
    TPDFTextFunnelBlock& BA = Blk(A);
    TPDFTextFunnelBlock& BK = Blk(K);
    if (BA.RightLine == K || BA.Right >= static_cast<int64_t>(BK.Left) + kChainOverlapAllowance) {
      continue;
    }
    if (BA.RightLine == -1) {
      if (BK.LeftLine == -1) BK.LeftLine = A;
      BA.RightLine = K;
    } else {
      TPDFTextFunnelBlock& BO = Blk(BA.RightLine);
      if (std::llabs(static_cast<int64_t>(BK.VCentre) - BA.VCentre) <
          std::llabs(static_cast<int64_t>(BO.VCentre) - BA.VCentre)) {
        BO.LeftLine = -1;
        BK.LeftLine = A;
        BA.RightLine = K;
      }
    }
  }

  // Back links: every block names the block that points to it (the last one
  // in order when several do).
  for (int32_t K = 0; K < Count; ++K) {
    const TPDFTextFunnelBlock& B = Blk(K);
    if (B.RightLine >= 0) Blk(B.RightLine).LeftLine = K;
    if (B.DownLine >= 0) Blk(B.DownLine).UpLine = K;
  }
}

std::u16string TPDFTextFunnel::CreateTextLines() {
  // Grid width: 4 columns per HorzScaleFactor units of page width.
  const double Columns =
      static_cast<double>(kGridColumnsPerUnit) * std::trunc(FPageWidth / FHorzScaleFactor);
  const int64_t W = std::isnan(Columns)
                        ? 0
                        : static_cast<int64_t>(std::clamp(
                              Columns, 0.0, static_cast<double>(kpl_limits::kMaxTextLineColumns)));
  const int32_t Count = SListCount();
  auto Blk = [this](int32_t K) -> TPDFTextFunnelBlock& {
    return FTextBlocks[static_cast<std::size_t>(SList[static_cast<std::size_t>(K)])];
  };

  struct TPDFLineInfo {
    int32_t Index;
    int32_t Top;
  };
  std::vector<TPDFLineInfo> Lines;
  for (int32_t K = 0; K < Count; ++K) {
    TPDFTextFunnelBlock& B = Blk(K);
    if (B.LeftLine == -1) Lines.push_back(TPDFLineInfo{K, B.Top});
    B.Used = false;
  }
  // Lines on the same row keep their order in SList.
  std::stable_sort(Lines.begin(), Lines.end(),
                   [](const TPDFLineInfo& A, const TPDFLineInfo& B) { return A.Top < B.Top; });

  std::u16string Out;
  std::u16string Scratch;
  std::u16string Row(static_cast<std::size_t>(W), u' ');
  int64_t OutRow = 1;
  for (const TPDFLineInfo& Line : Lines) {
    int64_t Cursor = -1;  // last column written
    int64_t PrevRight = -1;
    std::size_t RowEnd = 0;  // the row's columns from here on are still blank
    const int64_t LineRow = RoundClamped(Line.Top / FVertScaleFactor, kpl_limits::kMaxTextLineRow);
    if (OutRow < LineRow) {
      for (int64_t I = 0; I < LineRow - OutRow - 1; ++I) Out += kCrLf;
      OutRow = LineRow;
    }
    // Along the chain. A block already written belongs to a chain that an
    // earlier line walked to its end, so everything after it is written too;
    // stopping there also ends any cycle in the links.
    for (int32_t K = Line.Index; K != -1;) {
      TPDFTextFunnelBlock& B = Blk(K);
      if (B.Used) break;
      int64_t C = RoundClamped(B.Left / FHorzScaleFactor, kpl_limits::kMaxLayoutCoordinate);
      if (Cursor + 1 >= C) {
        // Touching or overlapping what is written: one blank column when the
        // block follows closely, two when it is further away.
        const bool Close = static_cast<double>(B.Bottom - B.Top) / FHorzScaleFactor >=
                           static_cast<double>(B.Left) - static_cast<double>(PrevRight);
        C = Close ? Cursor + 1 : Cursor + 2;
      }
      const std::u16string& Text = SeenText(B, Scratch, nullptr);
      const int64_t Len = static_cast<int64_t>(Text.size());
      // Only the columns 0 … W - 1 exist.
      const int64_t JFrom = std::max<int64_t>(1, -C), JTo = std::min<int64_t>(Len, W - 1 - C);
      for (int64_t J = JFrom; J <= JTo; ++J) {
        Row[static_cast<std::size_t>(C + J)] = Text[static_cast<std::size_t>(J - 1)];
      }
      if (JFrom <= JTo)
        RowEnd = std::max<std::size_t>(RowEnd, static_cast<std::size_t>(C + JTo) + 1);
      Cursor = C + Len;
      B.Used = true;
      PrevRight = B.Right;
      K = B.RightLine;
    }
    std::size_t End = RowEnd;
    while (End > 0 && Row[End - 1] <= u' ') --End;
    // Mended after the trim, so the row keeps its length.
    MendWrittenText(Row.data(), End);
    // Then right-to-left text in reading order, between the line's first and last
    // written columns, so the line keeps its length.
    std::size_t First = 0;
    while (First < End && Row[First] == u' ') ++First;
    if (HasRightToLeft(std::u16string_view(Row).substr(First, End - First))) {
      std::u16string Span = Row.substr(First, End - First);
      SeenToReadOrder(Span);
      Row.replace(First, Span.size(), Span);
    }
    Out.append(Row, 0, End);
    Out += kCrLf;
    ++OutRow;
    std::fill(Row.begin(), Row.begin() + static_cast<std::ptrdiff_t>(RowEnd), u' ');
  }
  return Out;
}
