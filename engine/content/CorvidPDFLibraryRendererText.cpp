// The text operators' font selection and text showing: shown strings become
// runs handed to the text funnel.
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "CorvidPDFLibraryCommon.h"
#include "CorvidPDFLibraryDiagnostics.h"
#include "CorvidPDFLibraryExtra.h"
#include "content/CorvidPDFLibraryRenderer.h"
#include "content/CorvidPDFLibraryRendererInternal.h"
#include "reading/CorvidPDFLibraryLexer.h"
#include "text/CorvidPDFLibraryTextFunnel.h"

namespace {

// Font units per text-space unit of every font but Type 3, whose glyph
// space is given by its FontMatrix.
constexpr double kGlyphUnits = 1000;
// Fallback box when a font has neither ascent, descent nor bounding box:
// ascent 2.5 and descent 0.5 times the font size.
constexpr double kFallbackAscent = 2.5;
constexpr double kFallbackDescent = 0.5;
// Bytes of a simple font's string decoded at a time.
constexpr std::size_t kShowSliceBytes = 4096;
// An ascent-to-descent span above this many units is scaled down to 1000.
constexpr double kLargestFontHeight = 1500;
// An ascent at or below this many units is taken from the bounding box.
constexpr double kSmallestAscent = 20;

// "n g R" as the object and generation numbers; false for any other text.
bool ParseRefText(std::string_view Text, std::int32_t& Num, std::int32_t& Gen) {
  if (Text.size() < 5 || Text.substr(Text.size() - 2) != " R") return false;
  long long values[2] = {0, 0};
  int count = 0;
  std::size_t i = 0;
  const std::size_t end = Text.size() - 2;
  while (i < end && count < 2) {
    while (i < end && Text[i] == ' ') ++i;
    if (i >= end || !kpl_chars::IsDigit(static_cast<unsigned char>(Text[i]))) return false;
    long long v = 0;
    while (i < end && kpl_chars::IsDigit(static_cast<unsigned char>(Text[i]))) {
      if (v < 1000000000) v = v * 10 + (Text[i] - '0');
      ++i;
    }
    values[count++] = v;
  }
  while (i < end && Text[i] == ' ') ++i;
  if (count != 2 || i != end || values[0] > INT32_MAX || values[1] > INT32_MAX) return false;
  Num = static_cast<std::int32_t>(values[0]);
  Gen = static_cast<std::int32_t>(values[1]);
  return true;
}

// A FE FF hex string's UTF-16BE text as single-byte text.
std::string UTF16BEToSingleByte(std::string_view Bytes) {
  std::u16string text;
  text.reserve(Bytes.size() / 2);
  for (std::size_t i = 2; i + 1 < Bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(Bytes[i]) << 8 |
                                         static_cast<unsigned char>(Bytes[i + 1])));
  return UTF16ToWindows1252(text);
}

bool IsSpaceLike(char16_t u) {
  return u == 0x00A0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x202F || u == 0x205F ||
         u == 0x3000;
}

inline bool IsSpace(std::u16string_view T) { return T.size() == 1 && T[0] == u' '; }

}  // namespace

void TPDFRenderer::SelectFont(TInterpretation& I) {
  if (!FFontCol) return;
  const std::string& font = I.State.TextFont;
  std::int32_t num = 0, gen = 0;
  if (ParseRefText(font, num, gen) && FFontCol->SelectFontRef(FStructure, num, gen)) return;
  if (!I.Resources || font.empty() || font[0] != '/') return;
  TPDFObject* fonts = I.Resources->FindValueByKeyName("Font", true);
  TPDFDictionary* dict = fonts ? fonts->AsDictionaryObj() : nullptr;
  if (!dict) return;
  // Only "#20" is decoded in the font name: writers escape the blanks of
  // resource names and nothing else.
  std::string key;
  key.reserve(font.size());
  for (std::size_t i = 1; i < font.size(); ++i) {
    if (font.compare(i, 3, "#20") == 0) {
      key.push_back(' ');
      i += 2;
    } else {
      key.push_back(font[i]);
    }
  }
  TPDFObject* value = dict->FindValueByKeyName(key, false);
  if (!value) {
    PDFWarnLazy([&] { return "font " + key + ": not in the resources, the font before it stays"; });
    return;
  }
  TPDFIndRef* ref = value->AsIndRefObj();
  try {
    if (ref)
      FFontCol->SelectFontRefObj(ref);
    else if (TPDFDictionary* direct = value->AsDictionaryObj())
      FFontCol->SelectFontDict(direct);
  } catch (const std::exception& e) {
    // The failure stops the content; the trail says which font it was.
    PDFWarnLazy(
        [&] {
          std::string text = "font " + key;
          if (ref)
            text += " (" + std::to_string(ref->ObjNum) + " " + std::to_string(ref->GenNum) + " R)";
          return text + ": cannot be analysed (" + e.what() + ")";
        },
        ref ? ref->ObjNum : 0);
    throw;
  }
}

void TPDFRenderer::NextMatch(bool Match) {
  if (FSink)
    FSink->SetNextMatch(Match);
  else if (FFunnel)
    FFunnel->SetNextMatch(Match);
}

void TPDFRenderer::HandOver(std::u16string_view Text, double X, double Width,
                            std::span<const double> Offsets) {
  if (FSink)
    FSink->AddText(FShow.Mg, Text, FShow.Color, FShow.Font->FontName, FShow.G, X, FShow.Y, Width,
                   FShow.Height, Offsets);
  else if (FFunnel) {
    // Each block of the funnel costs some hundreds of bytes: a page of a
    // million one-letter words that never join would cost most of a
    // gigabyte. The page stops at the limit, its blocks kept.
    if (static_cast<std::size_t>(FFunnel->BlockCount()) >= kpl_limits::kMaxPageTextBlocks)
      Exhaust("page cut: text blocks beyond the page's limit");
    FFunnel->AddText(FShow.Mg, Text, FShow.Color, FShow.Font->FontName, FShow.G, X, FShow.Y, Width,
                     FShow.Height, Offsets);
  }
}

void TPDFRenderer::Show(TInterpretation& I) {
  const std::size_t n = std::min(I.ArrayCount, I.Operands.size());
  I.ArrayCount = 0;
  const TKPLShowFont* font = FFontCol ? FFontCol->CurrentFont() : nullptr;
  TPDFGraphicsState& S = I.State;
  const double Tfs = S.TextSize;
  if (!font || Tfs == 0) return;

  const bool type3 = font->IsType3;
  const double U = type3 ? 1 : kGlyphUnits;
  const double Th = S.TextScaling / 100;
  const double Tc = S.CharSpacing;
  const double Tw = S.WordSpacing;
  const double Fa = type3 ? font->FontMatrix.eM11 : 1;

  const TPDFXForm saved = CanvasMat;
  CanvasMat = MultiplyXForm(S.TM, CanvasMat);
  if (type3) CanvasMat = MultiplyXForm(font->FontMatrix, CanvasMat);
  CanvasMat = MultiplyXForm(TPDFXForm{Tfs * Th / U, 0, 0, Tfs / U, 0, 0}, CanvasMat);
  const TPDFXForm& Mg = CanvasMat;

  // Ascent and descent of the run boxes, in glyph units.
  double a = font->Ascent;
  double d = -std::fabs(font->Descent);
  auto fromBounds = [&] {
    a = font->BoundTop * Tfs * Mg.eM11 / 1.5;
    d = -std::fabs(font->BoundBottom * Tfs * Mg.eM11) / 2;
  };
  if (a == 0 && d == 0) {
    fromBounds();
    if (type3) {
      a *= Fa;
      d *= Fa;
    }
    if (a == 0 && d == 0) {
      a = kFallbackAscent * Tfs;
      d = -std::fabs(Tfs * kFallbackDescent);
    }
  }
  if (a - d > kLargestFontHeight) {
    const double f = kGlyphUnits / (a - d);
    a *= f;
    d *= f;
  }
  if (!(a > kSmallestAscent)) fromBounds();
  if (FFunnel && FFunnel->IgnoreDescenders()) d = 0;

  const double E = type3 ? a - d : U;
  FShow.Mg = Mg;
  FShow.Font = font;
  FShow.G = std::fabs(E) * std::hypot(Mg.eM21, Mg.eM22);
  FShow.Y = d + S.TextRise * U / std::fabs(Tfs);
  FShow.Height = a - d;
  TextColor(I, FShow.Color);

  const bool splitWords = FFunnel && FFunnel->SplitWords();
  const bool splitDouble = FFunnel && FFunnel->SplitOnDoubleSpace();
  const bool nonAscii = FFunnel && FFunnel->OutputNonAscii();
  const bool vertical = font->Vertical;

  double H = 0, Iv = 0, J = 0, K = 0;
  std::u16string& P = FRun;
  std::vector<double>& D = FRunOffsets;
  P.clear();
  D.clear();

  auto handOverRun = [&](double X, double Width) {
    HandOver(P, X, Width, D);
    P.clear();
    D.clear();
  };
  auto handOverGlyph = [&](std::u16string_view T, double X, double Width) {
    if (FZeroOffsets.size() < T.size()) FZeroOffsets.resize(T.size(), 0.0);
    HandOver(T, X, Width, std::span<const double>(FZeroOffsets.data(), T.size()));
  };
  // A glyph of this show was just handed over on its own (letter spacing):
  // the next one goes on in its block.
  bool glyphBefore = false;
  auto handOverNextGlyph = [&](std::u16string_view T, double X, double Width) {
    if (glyphBefore && FFunnel && !FSink) FFunnel->SetNextContinuesLast();
    handOverGlyph(T, X, Width);
    glyphBefore = true;
  };
  auto append = [&](std::u16string_view T, double M) {
    const double units = static_cast<double>(T.size());
    for (std::size_t q = 0; q < T.size(); ++q) {
      P.push_back(T[q]);
      D.push_back(H + static_cast<double>(q) * M / units);
    }
  };

  bool cut = false;  // the page's shown bytes ran out in this show
  for (std::size_t k = I.Operands.size() - n; k < I.Operands.size() && !cut; ++k) {
    const std::string_view operand = I.Operands[k];
    const bool literal = !operand.empty() && operand[0] == '(';
    const bool hex =
        operand.size() >= 1 && operand[0] == '<' && (operand.size() < 2 || operand[1] != '<');
    if (!literal && !hex) {
      // A number adjustment (any operand that is not a string).
      if (!P.empty()) {
        handOverRun(J, H - J - K);
        NextMatch(true);
      }
      const double num = ContentNumber(operand);
      const double A = type3 ? Th * num / 1000 / Fa : std::fabs(Th) * num * U / 1000;
      if (vertical)
        Iv -= A;
      else
        H -= A;
      J = H;
      continue;
    }
    // A string longer than what the page may still show is decoded only
    // as far as that (a literal's body is never shorter than its bytes, a
    // hexadecimal one never shorter than twice them).
    const std::size_t room = FShownBytesLeft;
    const std::size_t rawRoom = literal ? room : 2 * room;
    if (operand.size() > rawRoom + 2) {
      cut = true;
      const std::string_view body = operand.substr(1, rawRoom);
      FShowBytes = literal ? kpl_lex::DecodeLiteralBody(body, kpl_lex::kContentRules)
                           : kpl_lex::DecodeHexBody(body, kpl_lex::kContentRules.HexJunk);
    } else if (literal) {
      FShowBytes = TPDFStructure::DecodeString(operand);
    } else {
      FShowBytes = TPDFStructure::DecodeHex(operand);
    }
    if (hex && FShowBytes.size() >= 3 && static_cast<unsigned char>(FShowBytes[0]) == 0xFE &&
        static_cast<unsigned char>(FShowBytes[1]) == 0xFF)
      FShowBytes = UTF16BEToSingleByte(FShowBytes);
    if (FShowBytes.size() > room) {
      FShowBytes.resize(room);
      cut = true;
    }
    FShownBytesLeft -= FShowBytes.size();
    // A simple font's codes are single bytes: its strings are decoded a
    // slice at a time, so that a long one costs a slice of code records
    // (some tens of bytes each), not one per shown byte.
    const std::size_t slice = font->IsComposite ? std::string::npos : kShowSliceBytes;
    std::size_t from = 0;
    do {
      const std::string_view part = std::string_view(FShowBytes).substr(from, slice);
      from += part.size();
      FCodes.clear();
      FFontCol->DecodeShownText(part, FCodes);

      if (!font->IsComposite) {
        for (const TKPLShowCode& c : FCodes) {
          const std::u16string_view T = c.TextView();
          const double M = c.Width;
          if (type3) {
            K = Tc / (Tfs * Fa) + (c.WordSpace ? Tw / Tfs : 0);
          } else {
            K = Tc * U / Tfs + (c.WordSpace ? Tw * U / Tfs : 0);
          }
          const bool space = IsSpace(T);
          // Word spacing also applies to codes that decode to a space.
          if (space && !c.WordSpace) K += Tw * U / std::fabs(Tfs);
          if (!T.empty() && !(std::fabs(Tc) > 1 && !space)) glyphBefore = false;
          if (T.empty()) {
            // A glyph without Unicode text only advances.
          } else if (splitDouble && space && !P.empty() && P.back() == u' ') {
            if (!IsSpace(P)) HandOver(P, J, H - J, D);
            P.clear();
            D.clear();
            NextMatch(false);
            J = H + M + K;
          } else if ((Tw > 1 || Tc > 1) && space) {
            if (!P.empty()) {
              handOverRun(J, H - J);
              NextMatch(true);
            } else {
              NextMatch(false);
            }
            J = H + M + K;
          } else if (space && !P.empty() && splitWords) {
            handOverRun(J, H - J);
            NextMatch(false);
            J = H + M + K;
          } else if (space && P.empty() && splitWords) {
            NextMatch(false);
            J = H + M + K;
          } else if (std::fabs(Tc) > 1) {
            handOverNextGlyph(T, H, M);
            P.clear();
            D.clear();
            J = H + M + K;
            NextMatch(true);
          } else if (Tw > 1 && space) {
            J = H + M + K;
          } else {
            append(T, M);
          }
          H += M + K;
        }
      } else {
        static constexpr char16_t kSpace[1] = {u' '};
        for (const TKPLShowCode& c : FCodes) {
          std::u16string_view T = c.TextView();
          double M;
          if (c.WidthFound) {
            M = c.Width;
            K = Tc * U / Tfs + (c.WordSpace ? Tw * U / Tfs : 0);
            M += K;
          } else {
            M = U;
            K = 0;
          }
          if (T.empty() || (T.size() == 1 && IsSpaceLike(T[0])) || (!nonAscii && T[0] < u' '))
            T = std::u16string_view(kSpace, 1);
          const bool space = IsSpace(T);
          if (splitDouble && space && !P.empty() && P.back() == u' ') {
            if (!IsSpace(P)) HandOver(P, J, H - J, D);
            P.clear();
            D.clear();
            NextMatch(false);
            J = H + M;
          } else if (space && !P.empty() && splitWords) {
            handOverRun(J, H - J);
            NextMatch(false);
            J = H + M;
          } else if (space && P.empty() && splitWords) {
            NextMatch(false);
            J = H + M;
          } else if (std::fabs(Tc) > 1 || (Tw > 1 && space)) {
            NextMatch(true);
            if (space) {
              if (!P.empty()) HandOver(P, J, H - J, D);
              glyphBefore = false;
            } else {
              handOverNextGlyph(T, H, M - K);
              glyphBefore = !splitWords;
            }
            P.clear();
            D.clear();
            NextMatch(!splitWords);
            J = H + M;
          } else {
            glyphBefore = false;
            append(T, M);
          }
          if (vertical)
            Iv += font->DW2_w1 + K;
          else
            H += M;
        }
      }
    } while (from < FShowBytes.size());
  }

  if (!P.empty() && !(IsSpace(P) && splitWords)) handOverRun(J, H - J - K);
  // The text matrix moves by the advance in text space. A Type 3 advance is
  // in glyph space: its FontMatrix scales it (the usual 0.001 matrix would
  // otherwise move the next show a thousand times too far).
  const double scale = type3 ? Fa * Tfs * Th : Tfs / U * Th;
  S.TM = MultiplyXForm(TPDFXForm{1, 0, 0, 1, H * scale, Iv * scale}, S.TM);
  CanvasMat = saved;
  // What was shown up to the limit stays; the page stops here.
  if (cut) Exhaust("page cut: shown text beyond the page's limit");
}

// ---------------------------------------------------------------------------
// Colour: the fill colour as the text runs carry it.

namespace {

// The colour operators' view of the operand stack.
class TOperandView : public TKPLOperandSource {
 public:
  explicit TOperandView(TKPLInterpretation& I) : FI(I) {}
  double PopNumber() override { return FI.PopNumber(); }
  std::string PopOperand() override { return std::string(FI.PopOperand()); }

 private:
  TKPLInterpretation& FI;
};

}  // namespace

void TPDFRenderer::ExecuteColor(TInterpretation& I, std::string_view Op) {
  TOperandView ops(I);
  FColorHandler.Execute(Op, ops, I.State.Color, I.Resources, I.UncolouredGlyph);
}

void TPDFRenderer::TextColor(const TInterpretation& I, TPDFTextColor& Out) const {
  MakeTextColor(I.State.Color, FFunnel && FFunnel->OutputCMYK(), Out);
}
