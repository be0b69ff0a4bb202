// The content-stream interpreter: reads the content of a page, a form
// XObject or an annotation appearance, keeps the graphics state, and hands
// every shown text run to a text funnel. Painting does nothing for the text
// funnel destination.
//
// A TPDFRenderer borrows the page dictionary and the objects it reaches
// (owned by the document's object store), the font source and the funnel
// given from outside; it owns its own funnel when none is given. Everything
// one interpretation parses (operands, inline dictionaries, names) is a view
// into that interpretation's content or a value in its scratch, never an
// object of the store.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvidPDFLibraryMatrix.h"
#include "CorvidPDFLibraryTextColor.h"
#include "content/CorvidPDFLibraryColor.h"
#include "reading/CorvidPDFLibraryLexer.h"
#include "reading/CorvidPDFLibraryStructure.h"

class TPDFTextFunnel;
class TPDFPageTree;
struct TKPLInterpretation;

enum TPDFRenderDest {
  rdBitmap,
  rdWMF,
  rdEMF,
  rdEPS,
  rdPrinter,
  rdTextFunnel,
  rdImageList,
  rdEMFPlus,
  rdDeviceContext,
  rdHTML5,
  rdCairo,
  rdCairoBitmap,
  rdCVDR,
  rdCVDRBitmap,
  rdCVDRPrinter,
  rdCVDRMemory
};

// ---------------------------------------------------------------------------
// Content tokenizer: tokens are views into the content, read from a 0-based
// position. Comments ("%" to the end of the line, outside strings) count as
// white space. Built on the shared lexing core; where content reads
// differently from objects and CMaps is kpl_lex::kContentRules.
//
// The content is either given whole or read from a TKPLByteReader in
// pieces: the tokenizer then holds a window of the content, a token never
// split across its edge. A token keeps at most kMaxContentTokenBytes (the
// rest is skipped, read but not kept), whichever way the content comes.

// Told before bytes of the window move (views into Window() end there).
class TKPLWindowKeeper {
 public:
  virtual ~TKPLWindowKeeper() = default;
  virtual void KeepViews(std::string_view Window) = 0;
};

class TKPLContentTokenizer {
 public:
  explicit TKPLContentTokenizer(std::string_view Content = {}) : FContent(Content) {}
  // The content read from Reader (borrowed), Chunk bytes at a time; Keeper
  // (may be nullptr) is told before the window's bytes move.
  TKPLContentTokenizer(TKPLByteReader* Reader, std::size_t Chunk, TKPLWindowKeeper* Keeper)
      : FReader(Reader), FKeeper(Keeper), FChunk(Chunk == 0 ? 1 : Chunk) {}

  // The next token, empty at the end of the content. Inline: the
  // interpreter calls it once per token.
  std::string_view Next() {
    constexpr const kpl_lex::TKPLLexRules& R = kpl_lex::kContentRules;
    for (;;) {
      const std::size_t n = FContent.size();
      FPos = SkipWhite(FContent, FPos, FInComment);
      if (FPos >= n) {
        if (!Refill(n)) return {};
        continue;
      }
      const std::size_t start = FPos;
      const char c = FContent[FPos];
      if (c == '(' || c == '<') {
        FPos = DelimitedEnd(start);
      } else if (c == '[' || c == ']' || c == '\'') {
        ++FPos;
      } else {
        FPos = kpl_lex::RegularEnd(FContent, FPos + 1, R.TokenEnd);
      }
      if (FPos >= n && FReader != nullptr && !FAtEnd) {
        // The token may go on in the next piece.
        if (n - start >= kpl_limits::kMaxContentTokenBytes) return LongToken(start);
        FPos = start;
        Refill(start);
        continue;
      }
      if (FPos - start > kpl_limits::kMaxContentTokenBytes) WarnLongToken(FBase + start);
      return FContent.substr(start, std::min(FPos - start, kpl_limits::kMaxContentTokenBytes));
    }
  }
  // Skips the inline image whose dictionary starts at the position (just
  // after BI).
  void SkipInlineImage();
  // The 0-based position in the window, and from the content's start.
  std::size_t Position() const { return FPos; }
  std::uint64_t Offset() const { return FBase + FPos; }
  void SetPosition(std::size_t Pos) { FPos = Pos < FContent.size() ? Pos : FContent.size(); }
  std::string_view Content() const { return FContent; }
  std::string_view Window() const { return FContent; }

 private:
  // White space and comments from Pos; InComment says a comment opened
  // before Pos is still open (a piece's edge cut it).
  static std::size_t SkipWhite(std::string_view T, std::size_t Pos, bool& InComment) {
    const std::size_t n = T.size();
    while (Pos < n) {
      if (InComment) {
        while (Pos < n && !kpl_lex::Is(T[Pos], kpl_lex::kLineEnd)) ++Pos;
        if (Pos >= n) break;
        InComment = false;
      }
      const char c = T[Pos];
      if (kpl_lex::Is(c, kpl_lex::kWhite)) {
        ++Pos;
      } else if (c == '%') {
        InComment = true;
      } else {
        break;
      }
    }
    return Pos;
  }
  // End of the literal string, hex string or inline dictionary starting at
  // Start (the window's end when it is not closed there).
  std::size_t DelimitedEnd(std::size_t Start) const;
  // Drops the window's bytes before Keep and reads more; false when there
  // is nothing more (the content is given whole, or has ended).
  bool Refill(std::size_t Keep);
  // The trail line of a token cut at kMaxContentTokenBytes.
  static void WarnLongToken(std::uint64_t Offset);
  // A token from Start that reaches past kMaxContentTokenBytes: its first
  // bytes are kept, the rest read and dropped.
  std::string_view LongToken(std::size_t Start);

  std::string_view FContent;
  std::size_t FPos = 0;
  bool FInComment = false;
  // Reading in pieces.
  TKPLByteReader* FReader = nullptr;
  TKPLWindowKeeper* FKeeper = nullptr;
  std::size_t FChunk = 0;
  std::string FWindow;
  std::uint64_t FBase = 0;  // content bytes dropped before the window
  bool FAtEnd = false;
};

// An operand read as a number: leading spaces skipped, any run of "-" makes
// it negative, digits, then "." and fraction digits; reading stops at any
// other byte, so "1.5e3" is 1.5 and "+5", a name or a string is 0.
inline double ContentNumber(std::string_view Operand) {
  return kpl_lex::ContentOperandValue(Operand);
}

// The graphics-state record, saved and restored whole by q and Q.
struct TPDFGraphicsState {
  double XPos = 110;
  double YPos = 700;
  TPDFColorState Color;  // fill and stroke colour
  double LineWidth = 1.0;
  std::int32_t LineCap = 0;
  std::int32_t LineJoin = 0;
  double MiterLimit = 10.0;
  TPDFXForm CTM;
  TPDFXForm TM;
  TPDFXForm TLM;
  double TextScaling = 100;
  double TextSize = 12;
  std::string TextFont;
  double TextLeading = 0;
  double CharSpacing = 0;
  double WordSpacing = 0;
  double TextRise = 0;
  std::int32_t TextRenderingMode = 0;
  double StrokeAlpha = 1.0;
  double FillAlpha = 1.0;
  std::int32_t BlendMode = 0;
  std::int32_t ClipRegion = 0;
  double DashPhase = 0;
  std::vector<double> DashArray;
  bool Knockout = false;
  bool Softmask = false;
};

// ---------------------------------------------------------------------------
// What the text operators need of the current font, and of each code of a
// shown string. The font collection stands behind it (see
// CorvidPDFLibraryRendererFonts.h); tests give fixed fonts.
struct TKPLShowFont {
  bool IsComposite = false;
  bool IsType3 = false;
  TPDFXForm FontMatrix;  // Type 3 glyph space to text space
  double Ascent = 0;
  double Descent = 0;
  double BoundTop = 0;     // font bounding box ury
  double BoundBottom = 0;  // font bounding box lly
  std::string FontName;
  double DW2_w1 = -1000;  // vertical advance of every glyph
  bool Vertical = false;  // encoding CMap name ends with "-V"
};

struct TKPLShowCode {
  char16_t Text[4] = {0, 0, 0, 0};  // at most four UTF-16 units
  std::uint8_t TextLength = 0;
  double Width = 0;
  bool WidthFound = true;
  bool WordSpace = false;
  std::u16string_view TextView() const { return {Text, TextLength}; }
};

class TKPLShowFontSource {
 public:
  virtual ~TKPLShowFontSource() = default;
  // Called once per interpretation served to the text funnel.
  virtual void BeginTextFunnel() {}
  // Makes the font reached through the reference current; false when
  // nothing was found (the current font stays).
  virtual bool SelectFontRef(TPDFStructure* Store, std::int32_t ObjNum, std::int32_t GenNum) = 0;
  virtual bool SelectFontRefObj(TPDFIndRef* Ref) {
    return Ref && SelectFontRef(Ref->Owner(), Ref->ObjNum, Ref->GenNum);
  }
  // A font dictionary given directly in the resources.
  virtual bool SelectFontDict(TPDFDictionary* Dict) = 0;
  // The current font, or nullptr before the first selection.
  virtual const TKPLShowFont* CurrentFont() = 0;
  // The codes of one shown string in the current font, appended to Out.
  virtual void DecodeShownText(std::string_view Text, std::vector<TKPLShowCode>& Out) = 0;
};

// Receives the text runs instead of the funnel (tests record them).
class TKPLTextRunSink {
 public:
  virtual ~TKPLTextRunSink() = default;
  virtual void AddText(const TPDFXForm& Mat, std::u16string_view AText, const TPDFTextColor& Color,
                       std::string_view Font, double TextSize, double X, double Y, double Width,
                       double Height, std::span<const double> ADXoffsets) = 0;
  virtual void SetNextMatch(bool Match) = 0;
};

struct TKPLOCGState {
  std::int32_t OCGObjNum = 0;
  std::int32_t OCGGenNum = 0;
  bool Show = true;
};

struct TPDFRendererSettings {
  bool RenderFormFields = true;
  bool RenderAnnotations = true;
  bool RenderFormFieldsOnly = false;
};

// ---------------------------------------------------------------------------
class TPDFRenderer {
 public:
  // FontCollection is borrowed; it may be nullptr (no text is shown then).
  explicit TPDFRenderer(TKPLShowFontSource* FontCollection);
  ~TPDFRenderer();
  TPDFRenderer(const TPDFRenderer&) = delete;
  TPDFRenderer& operator=(const TPDFRenderer&) = delete;

  // Interprets PageDict for the destination.
  void Render();

  TPDFDictionary* PageDict() const { return FPageDict; }
  void SetPageDict(TPDFDictionary* Value) { FPageDict = Value; }
  TPDFRenderDest Destination() const { return FDestination; }
  void SetDestination(TPDFRenderDest Value) { FDestination = Value; }
  TPDFTextFunnel* TextFunnel() const { return FFunnel; }
  // Takes a funnel from outside (not freed with the renderer).
  void SetTextFunnel(TPDFTextFunnel* Value);
  // When set, runs go to Sink instead of the funnel; the funnel's settings
  // still decide how runs are split.
  void SetTextRunSink(TKPLTextRunSink* Sink) { FSink = Sink; }
  const std::string& ErrorDesc() const { return FErrorDesc; }
  double DPI() const { return FDPI; }
  TPDFRendererSettings& Settings() { return FGDIPlusSettings; }
  std::vector<TKPLOCGState>& OCGStateList() { return FOCGStateList; }
  // The current transformation (tests read it after a run).
  const TPDFXForm& CanvasMatrix() const { return CanvasMat; }

  // Interprets Content as the content of a page whose resources are
  // Resources (may be nullptr); no annotations. Used by tests and tools.
  // The content is read in pieces of ContentChunk() bytes, as a stream is.
  void RenderContent(std::string_view Content, TPDFDictionary* Resources);
  // The size of the pieces content is read in (tests make it small).
  std::size_t ContentChunk() const { return FContentChunk; }
  void SetContentChunk(std::size_t Bytes) { FContentChunk = Bytes == 0 ? 1 : Bytes; }

 private:
  using TInterpretation = TKPLInterpretation;

  void RenderObject(TPDFObject* Obj, TPDFIndRef* ObjRef, const std::string* Source);
  void Interpret(TInterpretation& I);
  void Dispatch(TInterpretation& I, std::string_view Token);
  void InitState(TInterpretation& I);

  // --- state stack ---
  void PushState(TInterpretation& I);
  void PopState(TInterpretation& I);

  // --- colour ---
  void ExecuteColor(TInterpretation& I, std::string_view Op);
  // The text colour record of the fill colour, into Out.
  void TextColor(const TInterpretation& I, TPDFTextColor& Out) const;

  // --- text ---
  void SelectFont(TInterpretation& I);
  void Show(TInterpretation& I);
  void HandOver(std::u16string_view Text, double X, double Width, std::span<const double> Offsets);
  void NextMatch(bool Match);

  // --- forms, annotations, marked content, graphics-state resources ---
  void DoXObject(TInterpretation& I, std::string_view Operand);
  void BeginMarkedContent(TInterpretation& I, std::string_view Tag, std::string_view Properties);
  void EndMarkedContent(TInterpretation& I);
  void ApplyExtGState(TInterpretation& I, std::string_view Operand);
  bool OCVisible(TPDFDictionary* OC, bool Current);
  void RenderAnnotations(TInterpretation& I, bool Highlights);
  void RenderAnnotation(TInterpretation& I, TPDFDictionary* Annot);

  double FDPI = 72;
  std::size_t FContentChunk = kpl_limits::kContentChunkBytes;
  TPDFDictionary* FPageDict = nullptr;
  TPDFRenderDest FDestination = rdTextFunnel;
  TPDFStructure* FStructure = nullptr;
  TKPLShowFontSource* FFontCol = nullptr;
  TPDFRendererSettings FGDIPlusSettings;
  TPDFTextFunnel* FFunnel = nullptr;
  std::unique_ptr<TPDFTextFunnel> FOwnFunnel;
  bool FExternalFunnel = false;
  TKPLTextRunSink* FSink = nullptr;
  TPDFXForm CanvasMat;
  TPDFXForm StartMatrix;
  TPDFDictionary* ParentResources = nullptr;
  std::string FErrorDesc;
  TPDFGraphicsState FInitialState;
  bool FUseInitialState = false;
  std::vector<TKPLOCGState> FOCGStateList;
  TKPLColorHandler FColorHandler;
  bool FDrawingAnnot = false;

  // Streams whose interpretation is under way (form or appearance), so that
  // a form invoking itself is skipped.
  std::vector<const TPDFObject*> FActiveForms;

  // --- the page's work budget ---
  // Resets the budget at the start of a page.
  void ResetWork();
  // Counts one form or appearance run; false (and the budget exhausted)
  // when the page has none left.
  bool BeginFormRun();
  // Ends the interpretation under way when the budget is exhausted: a form
  // run that stopped for it stops the interpretations around it too.
  void StopWhenExhausted();
  void Exhaust(const char* What);
  std::uint64_t FTokensLeft = 0;
  std::uint32_t FFormRunsLeft = 0;
  std::size_t FShownBytesLeft = 0;
  bool FExhausted = false;

  // Working storage of the show, kept between shows.
  std::vector<TKPLShowCode> FCodes;
  std::u16string FRun;
  std::vector<double> FRunOffsets;
  std::vector<double> FZeroOffsets;
  std::string FShowBytes;
  // The show being handed over: matrix, font, size, box values, colour.
  struct TShowContext {
    TPDFXForm Mg;
    const TKPLShowFont* Font = nullptr;
    double G = 0;
    double Y = 0;
    double Height = 0;
    TPDFTextColor Color;
  } FShow;
};

// The page tree's text extraction: interprets the selected page of Tree into
// Funnel with the fonts of FontSource, or of the tree's font collection.
void ExtractPageText(TPDFPageTree& Tree, TKPLShowFontSource* FontSource, TPDFTextFunnel& Funnel);
void ExtractPageText(TPDFPageTree& Tree, TPDFTextFunnel& Funnel);
