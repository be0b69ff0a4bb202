// The text funnel: collects the positioned text runs of one page and merges
// them into text blocks, then writes the blocks as records, raw text or text
// lines laid out on a character grid.
//
// Owns its blocks, the working order SList and the lookup indexes of block
// end points and block heights. Borrows nothing: every argument of AddText is
// copied. One funnel serves one page extraction; it is not shared between
// threads.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvidPDFLibraryExtractionOptions.h"
#include "CorvidPDFLibraryMatrix.h"
#include "CorvidPDFLibraryTextColor.h"

// One text block. Corners are in page space (y up); the layout values are
// whole page units measured from the page's top edge.
struct TPDFTextFunnelBlock {
  TPDFDoublePoint P1;  // origin corner of the first run's box
  TPDFDoublePoint P2;  // end of the base edge (moves when runs are merged)
  TPDFDoublePoint P3;  // top of the end edge (moves when runs are merged)
  TPDFDoublePoint P4;  // top of the start edge
  std::u16string Text;
  std::vector<double> DXoffsets;  // one page-space position per character of Text
  std::string FontName;           // of the first run
  std::string MatDump;            // matrix signature of the first run
  std::string Color;              // HexColor of the first run
  double TextSize = 0.0;          // font size of the first run
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width = 0, Height = 0;
  int32_t LeftLine = -1, RightLine = -1, UpLine = -1, DownLine = -1;
  bool Used = false;
  int32_t HCentre = 0, VCentre = 0;
  std::vector<double> ColorArray;  // Color.Color of the first run
  bool RightToLeft = false;        // Text holds a right-to-left character
  bool DrawnAsRead = false;        // a letter was drawn left of the block's start
};

class TPDFTextFunnel {
 public:
  TPDFTextFunnel();
  ~TPDFTextFunnel();
  TPDFTextFunnel(const TPDFTextFunnel&) = delete;
  TPDFTextFunnel& operator=(const TPDFTextFunnel&) = delete;

  // Drops every block (and the working order that refers to them).
  void Clear();
  // The extraction area, in page space with y up: it hangs down from Top.
  void SetArea(double Left, double Top, double Width, double Height);
  // Every extraction option at once, from one record: the area through
  // SetArea when HasArea is set, else no area.
  void SetOptions(const TKPLExtractionOptions& Options);
  // Whether the next run may merge into an existing block.
  void SetNextMatch(bool Match) { FMatch = Match; }
  // The next run is the next glyph of the show that made the last run (a
  // letter-spaced show hands its glyphs over one by one): it joins the block
  // the last run went to when that block lies on its baseline within a word
  // gap, before any other block is looked at.
  void SetNextContinuesLast() { FContinueLast = true; }

  // A run that holds right-to-left text and ends where a recent block of
  // right-to-left text starts, on its baseline (a producer that draws such
  // text in reading order puts each letter left of the one before), goes
  // on in that block, which then reaches left to the run's start. Its text
  // follows the block's in the order drawn; the outputs put every block's
  // characters in the order they are seen before reading order is made.
  //
  // Adds one run. Mat maps the run's text space to page space; X, Y is the
  // run box's start at its bottom, Width its advance and Height its height,
  // all in text space; ADXoffsets holds the text-space start of each
  // character of AText.
  void AddText(const TPDFXForm& Mat, std::u16string_view AText, const TPDFTextColor& Color,
               std::string_view Font, double TextSize, double X, double Y, double Width,
               double Height, std::span<const double> ADXoffsets);

  int32_t BlockCount() const { return static_cast<int32_t>(FTextBlocks.size()); }
  // A copy of block Index in creation order; an empty block when out of range.
  TPDFTextFunnelBlock GetBlock(int32_t Index) const;
  // The block at position I of SList, for the layout values, links and Used
  // flag. Its corners belong to the funnel's merge index: change them only
  // through AddText. Raises EKPLError when out of range.
  TPDFTextFunnelBlock& TextBlock(int32_t I);
  int32_t SListCount() const { return static_cast<int32_t>(SList.size()); }

  // Computes every block's layout values and resets SList to creation order.
  void UpdateSList();

  // One record per block (font, colour, size, four corners, text).
  std::u16string GetCSV();
  // One line per block: its escaped text.
  std::u16string GetRawText();
  // Chains the blocks of each horizontal band from left to right.
  void SetTokenAdjacency();
  // The chains written on a character grid; call SetTokenAdjacency first.
  std::u16string CreateTextLines();

  // --- settings ------------------------------------------------------------
  int32_t Origin() const { return FOrigin; }
  void SetOrigin(int32_t Value) { FOrigin = Value; }
  double Scale() const { return FScale; }
  void SetScale(double Value) { FScale = Value; }
  double PageWidth() const { return FPageWidth; }
  void SetPageWidth(double Value) { FPageWidth = Value; }
  double PageHeight() const { return FPageHeight; }
  void SetPageHeight(double Value) { FPageHeight = Value; }
  bool SplitWords() const { return FSplitWords; }
  void SetSplitWords(bool Value) { FSplitWords = Value; }
  bool OutputWidths() const { return FOutputWidths; }
  void SetOutputWidths(bool Value) { FOutputWidths = Value; }
  bool Match() const { return FMatch; }
  bool NeedImages() const { return FNeedImages; }
  void SetNeedImages(bool Value) { FNeedImages = Value; }
  double WordGap() const { return FWordGap; }
  void SetWordGap(double Value) { FWordGap = Value; }
  bool IgnoreFont() const { return FIgnoreFont; }
  void SetIgnoreFont(bool Value) { FIgnoreFont = Value; }
  bool IgnoreColor() const { return FIgnoreColor; }
  void SetIgnoreColor(bool Value) { FIgnoreColor = Value; }
  bool IgnoreBlocks() const { return FIgnoreBlocks; }
  void SetIgnoreBlocks(bool Value) { FIgnoreBlocks = Value; }
  bool SortBlocks() const { return FSortBlocks; }
  void SetSortBlocks(bool Value) { FSortBlocks = Value; }
  bool IgnoreDescenders() const { return FIgnoreDescenders; }
  void SetIgnoreDescenders(bool Value) { FIgnoreDescenders = Value; }
  bool IgnoreOverlaps() const { return FIgnoreOverlaps; }
  void SetIgnoreOverlaps(bool Value) { FIgnoreOverlaps = Value; }
  bool IgnoreDuplicates() const { return FIgnoreDuplicates; }
  void SetIgnoreDuplicates(bool Value) { FIgnoreDuplicates = Value; }
  bool SplitOnDoubleSpace() const { return FSplitOnDoubleSpace; }
  void SetSplitOnDoubleSpace(bool Value) { FSplitOnDoubleSpace = Value; }
  bool TrimCharsOutsideArea() const { return FTrimCharsOutsideArea; }
  void SetTrimCharsOutsideArea(bool Value) { FTrimCharsOutsideArea = Value; }
  bool SpecialMatch() const { return FSpecialMatch; }
  void SetSpecialMatch(bool Value) { FSpecialMatch = Value; }
  bool IgnoreRotated() const { return FIgnoreRotated; }
  void SetIgnoreRotated(bool Value) { FIgnoreRotated = Value; }
  bool TrimWhitespace() const { return FTrimWhitespace; }
  void SetTrimWhitespace(bool Value) { FTrimWhitespace = Value; }
  bool OutputNonAscii() const { return FOutputNonAscii; }
  void SetOutputNonAscii(bool Value) { FOutputNonAscii = Value; }
  bool RemoveUnderscoreLines() const { return FRemoveUnderscoreLines; }
  void SetRemoveUnderscoreLines(bool Value) { FRemoveUnderscoreLines = Value; }
  bool HasArea() const { return FHasArea; }
  double AreaLeft() const { return FAreaLeft; }
  double AreaTop() const { return FAreaTop; }
  double AreaRight() const { return FAreaRight; }
  double AreaBottom() const { return FAreaBottom; }
  bool OutputCMYK() const { return FOutputCMYK; }
  void SetOutputCMYK(bool Value) { FOutputCMYK = Value; }
  double VertScaleFactor() const { return FVertScaleFactor; }
  void SetVertScaleFactor(double Value) { FVertScaleFactor = Value; }
  double HorzScaleFactor() const { return FHorzScaleFactor; }
  void SetHorzScaleFactor(double Value) { FHorzScaleFactor = Value; }

  // Whether merging and the overlap test look blocks up in their indexes
  // (the default) or compare the run with every block. Both give the same
  // answer; the plain scan is kept as the reference the indexes are tested
  // against.
  bool UseMatchIndex() const { return FUseMatchIndex; }
  void SetUseMatchIndex(bool Value) { FUseMatchIndex = Value; }

 private:
  class TMatchIndex;
  class TOverlapIndex;
  struct TRunMatch;
  struct TMatchQuery;
  struct TRun;
  struct TRunBox;

  // The steps of AddText, in order.
  static bool TakeText(TRun& R, std::u16string_view AText, std::span<const double> ADXoffsets);
  static void CutRun(TRun& R, std::size_t F, std::size_t L);
  bool PassesTextFilters(TRun& R);
  bool ClipToArea(TRun& R, const TPDFDoublePoint& S);
  bool OverlapsABlock(const TRun& R);
  TRunMatch FindMatch(const TRun& R, const TPDFDoublePoint& S, std::string_view Font,
                      const TPDFTextColor& Color, double TextSize, bool ContinueLast,
                      const TRunBox& Box);
  bool MatchLastBlock(const TMatchQuery& Q, TRunMatch& M) const;
  bool MatchBlockAfter(const TMatchQuery& Q, const TRunBox& Box, bool Marks, TRunMatch& M) const;
  static TRunBox BoxOf(const TRun& R);
  bool MergeInto(const TRunMatch& M, const TRun& R, const TRunBox& Box);
  bool MergeBefore(const TRunMatch& M, const TRun& R, const TRunBox& Box);
  void NoteRecentBlock(int32_t Index);
  // Block B's text in the order it is seen from the left, and in Order the
  // index in B.Text of each unit (when given); B.Text itself unless B holds
  // right-to-left text drawn otherwise. Scratch holds a reordered text.
  const std::u16string& SeenText(const TPDFTextFunnelBlock& B, std::u16string& Scratch,
                                 std::vector<std::size_t>* Order);
  void AppendBlock(const TRun& R, const TRunBox& Box, std::string_view Font,
                   const TPDFTextColor& Color, double TextSize);

  TRunMatch FindMatchPlain(const TMatchQuery& Q) const;
  TRunMatch FindMatchIndexed(const TMatchQuery& Q);
  bool Compatible(const TPDFTextFunnelBlock& B, const TMatchQuery& Q) const;
  void SortSListByTopLeft();
  static std::u16string EscapedText(std::u16string_view Text);
  const std::string& MatrixSignature(const TPDFXForm& Mat);

  // A deque: blocks never move once made, so a page of many thousand blocks
  // is not copied again and again as it grows.
  std::deque<TPDFTextFunnelBlock> FTextBlocks;
  std::vector<int32_t> SList;  // indices into FTextBlocks
  int32_t FOrigin = 0;
  double FScale = 1.0;
  double FPageWidth = 0.0;
  double FPageHeight = 0.0;
  bool FSplitWords = false;
  bool FOutputWidths = false;
  bool FMatch = true;
  bool FNeedImages = false;
  // The extraction options start as the options record's defaults; the
  // area is kept as its edges.
  static constexpr TKPLExtractionOptions kDefaultOptions{};
  double FWordGap = kDefaultOptions.WordGap;
  bool FIgnoreFont = kDefaultOptions.IgnoreFont;
  bool FIgnoreColor = kDefaultOptions.IgnoreColor;
  bool FIgnoreBlocks = kDefaultOptions.IgnoreBlocks;
  bool FSortBlocks = kDefaultOptions.SortBlocks;
  bool FIgnoreDescenders = kDefaultOptions.IgnoreDescenders;
  bool FIgnoreOverlaps = kDefaultOptions.IgnoreOverlaps;
  bool FIgnoreDuplicates = kDefaultOptions.IgnoreDuplicates;
  bool FSplitOnDoubleSpace = kDefaultOptions.SplitOnDoubleSpace;
  bool FTrimCharsOutsideArea = kDefaultOptions.TrimCharsOutsideArea;
  bool FSpecialMatch = kDefaultOptions.SpecialMatch;
  bool FIgnoreRotated = kDefaultOptions.IgnoreRotated;
  bool FTrimWhitespace = kDefaultOptions.TrimWhitespace;
  bool FOutputNonAscii = kDefaultOptions.OutputNonAscii;
  bool FRemoveUnderscoreLines = kDefaultOptions.RemoveUnderscoreLines;
  bool FHasArea = false;
  double FAreaLeft = 0.0;
  double FAreaTop = 0.0;
  double FAreaRight = 0.0;
  double FAreaBottom = 0.0;
  bool FOutputCMYK = kDefaultOptions.OutputCMYK;
  double FVertScaleFactor = kDefaultOptions.VertScaleFactor;
  double FHorzScaleFactor = kDefaultOptions.HorzScaleFactor;

  bool FUseMatchIndex = true;
  int32_t FLastBlock = -1;     // the block the last accepted run went to
  bool FContinueLast = false;  // SetNextContinuesLast for the next run
  // The last few blocks that took a run, newest first (-1: none): the
  // blocks a right-to-left run drawn in reading order may continue.
  static constexpr std::size_t kRecentBlocks = 4;
  int32_t FRecent[kRecentBlocks] = {-1, -1, -1, -1};
  std::vector<std::size_t> FSeenOrder;  // working order of SeenText
  // The signature of the last matrix seen: runs of one text object share
  // their matrix, and writing the four numbers is the costly part.
  double FSignatureMat[4] = {0.0, 0.0, 0.0, 0.0};
  std::string FSignature;
  std::u16string FRunText;   // working text of the run being added
  std::vector<double> FRel;  // working offsets of the run being added
  std::unique_ptr<TMatchIndex> FIndex;
  std::unique_ptr<TOverlapIndex> FOverlaps;
  bool FOverlapsFiled = false;  // FOverlaps holds every block
};
