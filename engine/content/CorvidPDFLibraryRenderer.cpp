/*
 * Interprets PDF content streams to pull text out of pages, forms and annotations. A tokenizer
 * walks a sliding window that a byte reader refills piece by piece; it truncates over-long tokens
 * and skips inline images whole. The operand stack holds string views into that window, so
 * KeepViews must copy them out before Refill moves or drops bytes. Render and RenderContent reset
 * the per-page work budgets and then reach Interpret, which feeds each token to Dispatch. Dispatch
 * updates the graphics and text state or pushes the token as an operand. Failures are thrown,
 * warned about and kept as FErrorDesc, and whatever the funnel already received stays.
 */
#include "content/CorvidPDFLibraryRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>

#include "CorvidPDFLibraryCommon.h"
#include "CorvidPDFLibraryDiagnostics.h"
#include "content/CorvidPDFLibraryInlineImage.h"
#include "content/CorvidPDFLibraryRendererFonts.h"
#include "content/CorvidPDFLibraryRendererInternal.h"
#include "pages/CorvidPDFLibraryPageTree.h"
#include "reading/CorvidPDFLibraryDocument.h"
#include "text/CorvidPDFLibraryTextFunnel.h"

using kpl_chars::IsWhite;

// ---------------------------------------------------------------------------
// Tokenizer

std::size_t TKPLContentTokenizer::DelimitedEnd(std::size_t Start) const {
  // The byte at Start picks the rule: "(" is a literal string, "<<" is an inline dictionary, and
  // any other byte is read as a hex string.
  constexpr const kpl_lex::TKPLLexRules& R = kpl_lex::kContentRules;
  // Content strings and inline dictionaries that never end run to the end
  // of the content (the rules' UnclosedStringToEnd, UnclosedHexToEnd).
  const kpl_lex::TKPLSpan span = FContent[Start] == '(' ? kpl_lex::LiteralSpan(FContent, Start, R)
                                 : Start + 1 < FContent.size() && FContent[Start + 1] == '<'
                                     ? kpl_lex::DictTokenSpan(FContent, Start, R)
                                     : kpl_lex::HexSpan(FContent, Start, R);
  return span.End;
}

namespace {

// Finds a token's end piece by piece, as the tokenizer finds it in one
// piece: what a piece's edge cuts (the depth of a literal string, a
// backslash, a ">" of ">>") is carried to the next.
class TTokenScan {
 public:
  // The token starting at Start of T (its first two bytes in T); Scan
  // goes on from Start's next byte.
  TTokenScan(std::string_view T, std::size_t Start) {
    // The kind is fixed once from the token's first byte or two, so it stays the same however many
    // pieces Scan is later fed.
    const char c = T[Start];
    if (c == '(') {
      FKind = kLiteral;
    } else if (c == '<') {
      FKind = Start + 1 < T.size() && T[Start + 1] == '<' ? kDict : kHex;
      // Scan starts at Start + 1, which is the second "<" of "<<"; skipping it leaves the scan
      // looking only for the closing ">>".
      if (FKind == kDict) FSkip = 1;
    } else {
      FKind = kRegular;
    }
  }
  // The position after the token's end in T, scanned from From; npos when
  // T ends first.
  std::size_t Scan(std::string_view T, std::size_t From) {
    const std::size_t n = T.size();
    std::size_t i = From;
    // A skip is cut to the bytes this piece actually has, and the remainder stays in FSkip for the
    // next piece; an empty piece leaves FSkip unchanged.
    const std::size_t skip = std::min(FSkip, n - std::min(i, n));
    i += skip;
    FSkip -= skip;
    switch (FKind) {
      case kRegular: {
        const std::size_t end =
            kpl_lex::RegularEnd(T, i, kpl_lex::kContentRules.TokenEnd);
        // An end that falls exactly at the piece's edge is not trusted, because the regular token
        // may go on in the next piece.
        return end < n ? end : std::string_view::npos;
      }
      case kHex: {
        const std::size_t close = T.find('>', i);
        return close == std::string_view::npos ? close : close + 1;
      }
      // The token ends at the first ">>". FGreater carries a ">" that was the last byte of the
      // previous piece.
      case kDict:
        for (; i < n; ++i) {
          if (T[i] == '>' && FGreater) return i + 1;
          FGreater = T[i] == '>';
        }
        return std::string_view::npos;
      // FDepth starts at 1 for the opening "(". In "(a(b)c)" it goes 1, 2, 1, 0, and the scan
      // returns just after the last ")". Any special byte other than a backslash or "(" closes one
      // level.
      case kLiteral:
        // As kpl_lex::LiteralClose with any byte escaped.
        while (i < n) {
          while (i < n && !kpl_lex::Is(T[i], kpl_lex::kStringSpecial)) ++i;
          if (i >= n) break;
          if (T[i] == '\\') {
            if (i + 1 < n) {
              i += 2;
            } else {
              // A backslash that is the piece's last byte escapes the next piece's first byte, and
              // FSkip passes that byte over there.
              FSkip = 1;
              i = n;
            }
            continue;
          }
          if (T[i] == '(') {
            ++FDepth;
          } else if (--FDepth == 0) {
            return i + 1;
          }
          ++i;
        }
        return std::string_view::npos;
    }
    return std::string_view::npos;
  }

 private:
  enum { kRegular, kLiteral, kHex, kDict } FKind;
  std::size_t FSkip = 0;  // bytes to pass over first (the escaped byte, the second "<")
  int FDepth = 1;
  bool FGreater = false;
};

}  // namespace

// Returns false at once without a reader or after the reader ran dry. Operand views are copied out
// first, because the erase and the read below may move the window's bytes.
bool TKPLContentTokenizer::Refill(std::size_t Keep) {
  if (FReader == nullptr || FAtEnd) return false;
  if (FKeeper != nullptr) FKeeper->KeepViews(FContent);
  // Bytes are dropped once they are half the window, so that a window
  // kept growing (an inline image) is not moved at every piece.
  if (Keep >= FWindow.size() / 2) {
    // For example, with a 1000-byte window, Keep 400 drops nothing and Keep 600 drops 600. FBase
    // keeps later positions absolute.
    FWindow.erase(0, Keep);
    FBase += Keep;
    FPos = FPos >= Keep ? FPos - Keep : 0;
  }
  // The request is at least the window's current size, so a growing window roughly doubles on each
  // read instead of growing by a fixed chunk.
  const std::size_t got = FReader->ReadTo(FWindow, std::max(FChunk, FWindow.size()));
  // The view is re-pointed because the string's buffer may have been reallocated by the erase or
  // the read.
  FContent = FWindow;
  if (got == 0) FAtEnd = true;
  return got > 0;
}

void TKPLContentTokenizer::WarnLongToken(std::uint64_t Offset) {
  // The offset is shown 1-based.
  PDFWarnLazy([&] {
    return "content token at byte " + std::to_string(Offset + 1) + " longer than " +
           std::to_string(kpl_limits::kMaxContentTokenBytes) + " bytes: the rest is skipped";
  });
}

// Returns at most the first kMaxContentTokenBytes of the token at Start and moves the read
// position past the token's real end.
std::string_view TKPLContentTokenizer::LongToken(std::size_t Start) {
  constexpr std::size_t kKeep = kpl_limits::kMaxContentTokenBytes;
  if (FKeeper != nullptr) FKeeper->KeepViews(FContent);
  TTokenScan scan(FContent, Start);
  if (const std::size_t end = scan.Scan(FContent, Start + 1); end != std::string_view::npos) {
    // It ends just at the window's end.
    FPos = end;
    if (end - Start > kKeep) WarnLongToken(FBase + Start);
    // The token ended inside the window, so nothing is discarded; only the returned view is cut
    // short.
    return FContent.substr(Start, kKeep);
  }
  const std::uint64_t tokenStart = FBase + Start;
  WarnLongToken(tokenStart);
  std::uint64_t length = FContent.size() - Start;
  // From here the window holds only the token's first kKeep bytes. The bytes read while looking
  // for the token's end are counted in length and then thrown away.
  FWindow.erase(0, Start);
  FWindow.resize(kKeep);
  std::string piece;
  std::size_t rest = 0;  // where the content goes on in piece
  for (;;) {
    piece.clear();
    if (FReader->ReadTo(piece, FChunk) == 0) {
      FAtEnd = true;
      break;
    }
    const std::size_t end = scan.Scan(piece, 0);
    if (end != std::string_view::npos) {
      length += end;
      rest = end;
      break;
    }
    length += piece.size();
  }
  FWindow.append(piece, std::min(rest, piece.size()));
  // Positions from here on count the bytes that were read and dropped.
  FBase = tokenStart + length - kKeep;
  FContent = FWindow;
  FPos = kKeep;
  return FContent.substr(0, kKeep);
}

// Grows the window until ReadInlineImage's answer cannot change with more bytes, then sets the
// position just after the image's EI. Each retry rereads the image from its dictionary.
void TKPLContentTokenizer::SkipInlineImage() {
  // Bytes after a candidate end that its checks may look at.
  constexpr std::size_t kSlack = 2 * kpl_limits::kInlineImageLookAheadBytes;
  auto tooLong = [this] {
    PDFWarnLazy([&] {
      return "inline image at byte " + std::to_string(Offset() + 1) + " longer than " +
             std::to_string(kpl_limits::kMaxInlineImageBytes) +
             " bytes: the rest of the content is skipped";
    });
    // Drains the reader to its end, so the rest of the content yields no tokens.
    for (;;) {
      FPos = FContent.size();
      if (!Refill(FPos)) break;
    }
    FPos = FContent.size();
  };
  for (;;) {
    const std::size_t size = FContent.size();
    // Before each attempt, at least kInlineImageViewBytes are brought into view when the reader
    // still has data.
    if (FReader != nullptr && !FAtEnd && size - FPos < kpl_limits::kInlineImageViewBytes) {
      Refill(FPos);
      continue;
    }
    const TKPLInlineImage r = ReadInlineImage(FContent, FPos);
    // An answer is final when no more bytes can arrive. Otherwise the EI must have kSlack bytes
    // after it in view, and so must the end given by /Length, so that the look-ahead checks saw
    // real bytes rather than the window's edge.
    const bool settled =
        FReader == nullptr || FAtEnd ||
        (r.Found && r.EndPos + kSlack <= size &&
         (r.Length < 0 || static_cast<std::uint64_t>(r.Length) + r.DataStart + kSlack <= size));
    if (settled) {
      if (r.EndPos - FPos > kpl_limits::kMaxInlineImageBytes) {
        tooLong();
      } else {
        FPos = r.EndPos;
      }
      return;
    }
    // A window already holding the maximum image size without a final answer gives up on the rest
    // of the content.
    if (size - FPos >= kpl_limits::kMaxInlineImageBytes) {
      tooLong();
      return;
    }
    Refill(FPos);
  }
}

// ---------------------------------------------------------------------------
// Operand stack

void TKPLInterpretation::DropOldest() {
  // Operators use a handful of operands from the top; the oldest half is
  // dropped so that a content of nothing but operands stays bounded.
  const std::size_t drop = Operands.size() / 2;
  // For example, 10 operands drop the 5 oldest. ArrayCount and KeptCount are pulled down so they
  // still count entries that exist.
  Operands.erase(Operands.begin(), Operands.begin() + static_cast<std::ptrdiff_t>(drop));
  ArrayCount = std::min(ArrayCount, Operands.size());
  KeptCount = KeptCount > drop ? KeptCount - drop : 0;
}

void TKPLInterpretation::KeepViews(std::string_view Window) {
  // std::less gives a total order even for pointers into unrelated buffers, which the plain <
  // operator does not guarantee.
  const std::less<const char*> before;
  auto inWindow = [&](std::string_view v) {
    return !before(v.data(), Window.data()) && before(v.data(), Window.data() + Window.size());
  };
  // Only operands above KeptCount can still point into the window; the ones below were copied by
  // an earlier call.
  std::size_t bytes = 0;
  for (std::size_t k = KeptCount; k < Operands.size(); ++k)
    if (inWindow(Operands[k])) bytes += Operands[k].size();
  if (bytes > 0) {
    // All window operands are copied into one block, and their views are re-pointed into it.
    std::unique_ptr<char[]> block(new char[bytes]);
    char* at = block.get();
    for (std::size_t k = KeptCount; k < Operands.size(); ++k) {
      const std::string_view v = Operands[k];
      if (!inWindow(v)) continue;
      std::memcpy(at, v.data(), v.size());
      Operands[k] = std::string_view(at, v.size());
      at += v.size();
    }
    Kept.push_back(std::move(block));
    KeptBytes += bytes;
  }
  // Every operand now lies in Kept: those not in the window were put back
  // on the stack after they were kept.
  KeptCount = Operands.size();
  // The blocks only grow until compaction, so KeptLimit bounds memory that dropped operands would
  // otherwise pin.
  if (KeptBytes > KeptLimit) CompactKept();
}

// Copies every live operand into a single block and frees the older blocks, which may hold bytes
// of operands already popped or dropped.
void TKPLInterpretation::CompactKept() {
  std::size_t bytes = 0;
  for (const std::string_view v : Operands) bytes += v.size();
  // Allocates at least one byte so the block is valid when the stack is empty.
  std::unique_ptr<char[]> block(new char[std::max<std::size_t>(bytes, 1)]);
  char* at = block.get();
  for (std::string_view& v : Operands) {
    std::memcpy(at, v.data(), v.size());
    v = std::string_view(at, v.size());
    at += v.size();
  }
  Kept.clear();
  Kept.push_back(std::move(block));
  KeptBytes = bytes;
  // With 1000 live bytes the next compaction waits until the kept bytes pass 2000 plus the slack,
  // so compacting costs amortised linear time.
  KeptLimit = 2 * bytes + kpl_limits::kKeptOperandSlackBytes;
}

// ---------------------------------------------------------------------------
// Set-up

namespace {

// The failure text of an interpretation: the message and the 1-based read
// position reached.
std::string FailureText(const std::exception& e, const TKPLInterpretation& I) {
  // The position is 1-based and taken from the tokenizer's absolute offset.
  return std::string("Rendering exception: ") + e.what() + "\r\nToken position " +
         std::to_string(I.Tok.Offset() + 1);
}

// A content stream stopped by a failure: what the funnel received stays,
// the rest of the stream is not read.
void WarnStopped(const std::exception& e, const TKPLInterpretation& I, const TPDFObject* Obj) {
  // Content given without an object is reported with object number 0.
  PDFWarnLazy(
      [&] {
        return "content stopped at byte " + std::to_string(I.Tok.Offset() + 1) + " (" + e.what() +
               "): the rest is not read";
      },
      Obj != nullptr ? Obj->IndObjNum() : 0);
}

}  // namespace

TPDFRenderer::TPDFRenderer(TKPLShowFontSource* FontCollection)
    : FFontCol(FontCollection), FOwnFunnel(std::make_unique<TPDFTextFunnel>()) {
  FFunnel = FOwnFunnel.get();
}

TPDFRenderer::~TPDFRenderer() = default;

// A null Value changes nothing. The first external funnel frees the owned one, and the caller
// keeps ownership of Value.
void TPDFRenderer::SetTextFunnel(TPDFTextFunnel* Value) {
  if (!FFunnel || !Value) return;
  if (!FExternalFunnel) FOwnFunnel.reset();
  FFunnel = Value;
  FExternalFunnel = true;
}

// Budgets are reset only per page and per RenderContent call. Forms, annotations and nested
// objects draw on the same counters.
void TPDFRenderer::ResetWork() {
  FTokensLeft = kpl_limits::kMaxPageContentTokens;
  FFormRunsLeft = kpl_limits::kMaxPageFormRuns;
  FShownBytesLeft = kpl_limits::kMaxPageShownBytes;
  FExhausted = false;
}

// Warns only once per budget reset but always throws; the throw unwinds to the catch in
// RenderObject or RenderContent.
void TPDFRenderer::Exhaust(const char* What) {
  if (!FExhausted) PDFWarn(What);
  FExhausted = true;
  throw EKPLError(What);
}

// Does not throw itself. It sets FExhausted so that a later StopWhenExhausted throws.
bool TPDFRenderer::BeginFormRun() {
  if (FFormRunsLeft == 0) {
    if (!FExhausted) PDFWarn("page stopped: form and appearance runs beyond the page's budget");
    FExhausted = true;
    return false;
  }
  --FFormRunsLeft;
  return true;
}

void TPDFRenderer::StopWhenExhausted() {
  if (FExhausted) throw EKPLError("page work budget exhausted");
}

// RenderObject with no Source and no reference takes the page path: inherited resources,
// annotations and /Contents.
void TPDFRenderer::Render() {
  ResetWork();
  FUseInitialState = false;
  if (FFontCol) FFontCol->BeginTextFunnel();
  if (FFunnel) FFunnel->Clear();
  FDPI = 72;
  CanvasMat = IdentityXForm();
  StartMatrix = CanvasMat;
  if (FPageDict) RenderObject(FPageDict, nullptr, nullptr);
}

namespace {

// The streams of a /Contents array read one after the other, a space after
// each, all of them bounded by kMaxContentBytes.
class TPartsReader : public TKPLByteReader {
 public:
  explicit TPartsReader(TPDFArray* Parts) : FParts(Parts) {}
  // Parts are read one after another with a space after each, so tokens never join across streams.
  // All bytes, spaces included, count toward kMaxContentBytes.
  std::size_t ReadTo(std::string& Out, std::size_t Max) override {
    for (;;) {
      if (FPart) {
        const std::size_t n = FPart->ReadTo(Out, Max);
        if (n > 0) {
          FSize += n;
          return n;
        }
        FPart.reset();
        if (FSize < kpl_limits::kMaxContentBytes) {
          Out.push_back(' ');
          ++FSize;
          return 1;
        }
      }
      if (FSize >= kpl_limits::kMaxContentBytes) return 0;
      TPDFObject* part = nullptr;
      // Missing, null and non-stream entries of the array are passed over.
      while (!part && FNext < FParts->Count()) {
        part = FParts->GetItem(FNext++);
        if (part) part = part->Deref();
        if (part && !part->IsStream()) part = nullptr;
      }
      if (!part) return 0;
      // Each part's decoder gets only the budget still left.
      FPart = part->AsStreamObj()->DecodedReader(kpl_limits::kMaxContentBytes - FSize);
    }
  }

 private:
  TPDFArray* FParts;
  std::int32_t FNext = 0;
  std::unique_ptr<TKPLByteReader> FPart;
  std::size_t FSize = 0;
};

}  // namespace

// Interprets a caller's content with given resources; unlike Render, it does not clear the funnel
// first.
void TPDFRenderer::RenderContent(std::string_view Content, TPDFDictionary* Resources) {
  ResetWork();
  FUseInitialState = false;
  if (FFontCol) FFontCol->BeginTextFunnel();
  CanvasMat = IdentityXForm();
  StartMatrix = CanvasMat;
  FErrorDesc.clear();
  TInterpretation I;
  I.Reader = std::make_unique<TKPLViewReader>(Content);
  I.Resources = Resources;
  FStructure = Resources ? Resources->Owner() : nullptr;
  InitState(I);
  try {
    Interpret(I);
  } catch (const std::exception& e) {
    WarnStopped(e, I, nullptr);
    FErrorDesc = FailureText(e, I);
  }
}

namespace {

TPDFDictionary* DictOf(TPDFObject* o) {
  if (o) o = o->Deref();
  return o ? o->AsDictionaryObj() : nullptr;
}

// /Resources of Dict or of the nearest /Parent that has one (references
// followed); nullptr when that value is not a dictionary.
TPDFDictionary* InheritedResources(TPDFDictionary* Dict) {
  TPDFObject* r = TPDFDocument::GetPageInheritedValue(Dict, "Resources");
  return r ? r->AsDictionaryObj() : nullptr;
}

}  // namespace

// A page dictionary without Source reads its inherited /Resources and /Contents. A dictionary with
// Source reads that text, using its own /Resources or else ParentResources. A stream reads its own
// decoded bytes only when ObjRef is given. A string object reads its text.
void TPDFRenderer::RenderObject(TPDFObject* Obj, TPDFIndRef* ObjRef, const std::string* Source) {
  FErrorDesc.clear();
  TInterpretation I;
  TPDFDictionary* dict = Obj ? Obj->AsDictionaryObj() : nullptr;
  TPDFStream* stream = Obj ? Obj->AsStreamObj() : nullptr;
  const bool page = dict && !Source;
  try {
    if (dict && !Source) {
      I.Resources = InheritedResources(dict);
    } else if (dict) {
      I.Resources = DictOf(dict->FindValueByKeyName("Resources", false));
      if (!I.Resources) I.Resources = ParentResources;
    } else if (stream) {
      TPDFDictionary* sd = stream->Dictionary();
      if (sd && sd->FindValueByKeyName("Resources", true)) {
        // A stream with its own /Resources is looked up through InheritedResources on the stream's
        // dictionary.
        I.Resources = InheritedResources(sd);
      } else {
        const std::string type = sd ? sd->StringValue("Type") : std::string();
        // A stream without /Resources borrows the parent's only when it has no /Type or is an
        // XObject; any other type gets none.
        I.Resources = type.empty() || type == "XObject" ? ParentResources : nullptr;
      }
    }
    if (Obj) FStructure = Obj->Owner();
    if (page) {
      // Highlights lie under the page's text: they are read first.
      InitState(I);
      RenderAnnotations(I, true);
    }

    if (dict && Source) {
      I.Text = *Source;
    } else if (dict) {
      // Streams are read as they decode, a piece at a time.
      TPDFObject* contents = dict->FindValueByKeyName("Contents", true);
      if (contents && contents->IsStream()) {
        I.Reader = contents->AsStreamObj()->DecodedReader(SIZE_MAX);
      } else if (TPDFArray* parts = contents ? contents->AsArrayObj() : nullptr) {
        I.Reader = std::make_unique<TPartsReader>(parts);
      }
    } else if (stream && ObjRef) {
      I.Reader = stream->DecodedReader(SIZE_MAX);
    } else if (TPDFString* str = Obj ? Obj->AsStringObj() : nullptr) {
      I.Text = str->AsString();
    }
    // The state is reset again, so the annotation pass leaves no state behind for the page
    // content.
    InitState(I);
    // With RenderFormFieldsOnly set, content is interpreted only while an annotation is being
    // drawn.
    if (!(FGDIPlusSettings.RenderFormFieldsOnly && !FDrawingAnnot)) Interpret(I);
  } catch (const std::exception& e) {
    // A failing content object stops here; what the funnel received stays.
    WarnStopped(e, I, Obj);
    FErrorDesc = FailureText(e, I);
  }
  // The annotations drawn over the page are read only when the page content did not fail.
  if (page && FErrorDesc.empty()) {
    try {
      RenderAnnotations(I, false);
    } catch (const std::exception& e) {
      WarnStopped(e, I, Obj);
      FErrorDesc = FailureText(e, I);
    }
  }
}

void TPDFRenderer::InitState(TInterpretation& I) {
  // A prepared initial state is used for one interpretation only, then cleared.
  if (FUseInitialState) {
    I.State = FInitialState;
    FUseInitialState = false;
  } else {
    I.State = TPDFGraphicsState();
  }
  I.State.TM = IdentityXForm();
  I.State.TLM = IdentityXForm();
  I.State.CTM = CanvasMat;
  I.ClearOperands();
  I.ArrayCount = 0;
  I.StateDepth = 0;
  I.StateOverflow = 0;
  I.MarkedContent.clear();
  I.MarkedOverflow = 0;
  I.Visible = true;
  I.UncolouredGlyph = false;
}

// Each interpretation gets a fresh tokenizer, over the streamed reader when there is one and
// otherwise over I.Text.
void TPDFRenderer::Interpret(TInterpretation& I) {
  if (I.Reader)
    I.Tok = TKPLContentTokenizer(I.Reader.get(), FContentChunk, &I);
  else
    I.Tok = TKPLContentTokenizer(I.Text);
  I.Operands.reserve(kOperandStep);
  for (;;) {
    std::string_view token = I.Tok.Next();
    if (token.empty()) break;
    // The token budget is shared by everything read for the page, so nested forms cannot multiply
    // the work.
    if (FTokensLeft == 0) Exhaust("page stopped: content tokens beyond the page's budget");
    --FTokensLeft;
    Dispatch(I, token);
  }
}

// ---------------------------------------------------------------------------
// State stack

void TPDFRenderer::PushState(TInterpretation& I) {
  // Saves beyond kMaxGraphicsStateDepth only increase StateOverflow. PopState spends that count
  // first.
  if (I.StateDepth >= kpl_limits::kMaxGraphicsStateDepth) {
    // Deeper saves are counted, not stored: their Q leaves the state as it
    // is, so a million q cost nothing.
    if (I.StateOverflow == 0)
      PDFWarnLazy([] {
        return "graphics states saved deeper than " +
               std::to_string(kpl_limits::kMaxGraphicsStateDepth) + ": the deeper ones not kept";
      });
    ++I.StateOverflow;
    return;
  }
  // Slots grow geometrically: a fixed step made a few thousand nested q
  // copy the whole stack at every step.
  if (I.StateDepth == I.StateStack.capacity())
    I.StateStack.reserve(std::max(I.StateStack.size() + kStateStep, 2 * I.StateStack.size()));
  if (I.StateDepth == I.StateStack.size())
    I.StateStack.push_back(I.State);
  else
    I.StateStack[I.StateDepth] = I.State;
  ++I.StateDepth;
}

void TPDFRenderer::PopState(TInterpretation& I) {
  // A Q with nothing saved leaves the state as it is but still resyncs CanvasMat and the font.
  if (I.StateOverflow > 0) {
    --I.StateOverflow;
  } else if (I.StateDepth > 0) {
    I.State = I.StateStack[--I.StateDepth];
  }
  CanvasMat = I.State.CTM;
  SelectFont(I);
}

// ---------------------------------------------------------------------------
// Dispatch

namespace {

// Packs the length into the low byte and up to three characters above it, so "cm" is 2 | 'c' << 8
// | 'm' << 16. Any longer or empty token gives 0, which no case uses. Duplicate case labels would
// not compile, so no two listed operators share a key.
constexpr std::uint32_t OpKey(std::string_view s) {
  if (s.empty() || s.size() > 3) return 0;
  std::uint32_t k = static_cast<std::uint32_t>(s.size());
  for (std::size_t i = 0; i < s.size(); ++i)
    k |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])) << (8 * (i + 1));
  return k;
}

// The operands a b c d e f lie on the stack in that order, so they are popped from f back to a.
TPDFXForm PopMatrix(TKPLInterpretation& I) {
  TPDFXForm m;
  m.eDy = I.PopNumber();
  m.eDx = I.PopNumber();
  m.eM22 = I.PopNumber();
  m.eM21 = I.PopNumber();
  m.eM12 = I.PopNumber();
  m.eM11 = I.PopNumber();
  return m;
}

void Drop(TKPLInterpretation& I, int Count) {
  for (int k = 0; k < Count; ++k) I.PopOperand();
}

}  // namespace

void TPDFRenderer::Dispatch(TInterpretation& I, std::string_view Token) {
  TPDFGraphicsState& S = I.State;
  switch (OpKey(Token)) {
    // Array elements bypass Dispatch, so names such as "Tj" inside an array are pushed as
    // operands. ArrayCount never exceeds the stack's size, even when old operands are dropped.
    case OpKey("["): {
      // The elements are pushed and counted; a nested "[" is an element.
      I.ArrayCount = 0;
      for (;;) {
        std::string_view t = I.Tok.Next();
        if (t.empty() || t == "]") break;
        I.Push(t);
        if (I.ArrayCount < I.Operands.size()) ++I.ArrayCount;
      }
      return;
    }
    case OpKey("q"):
      PushState(I);
      return;
    case OpKey("Q"):
      PopState(I);
      return;
    case OpKey("cm"):
      // CanvasMat and the state's CTM are kept equal, which lets PopState restore CanvasMat from
      // the saved CTM.
      CanvasMat = MultiplyXForm(PopMatrix(I), CanvasMat);
      S.CTM = CanvasMat;
      return;
    case OpKey("BT"):
      S.TM = S.TLM = IdentityXForm();
      return;
    case OpKey("ET"):
      return;
    case OpKey("Tc"):
      S.CharSpacing = I.PopNumber();
      return;
    case OpKey("Tw"):
      S.WordSpacing = I.PopNumber();
      return;
    case OpKey("Tz"):
      S.TextScaling = I.PopNumber();
      return;
    case OpKey("TL"):
      S.TextLeading = I.PopNumber();
      return;
    case OpKey("Ts"):
      S.TextRise = I.PopNumber();
      return;
    case OpKey("Tr"):
      S.TextRenderingMode = static_cast<std::int32_t>(RoundHalfEvenToInt64(I.PopNumber()));
      return;
    case OpKey("Tf"):
      S.TextSize = I.PopNumber();
      S.TextFont = I.PopOperand();
      SelectFont(I);
      return;
    case OpKey("Td"):
    case OpKey("TD"): {
      const double ty = I.PopNumber();
      const double tx = I.PopNumber();
      // The second character tells TD from Td; "0 -14 TD" sets the leading to 14.
      if (Token[1] == 'D') S.TextLeading = -ty;
      S.TLM = MultiplyXForm(TPDFXForm{1, 0, 0, 1, tx, ty}, S.TLM);
      S.TM = S.TLM;
      return;
    }
    case OpKey("Tm"):
      S.TM = S.TLM = PopMatrix(I);
      return;
    case OpKey("T*"):
      S.TLM = MultiplyXForm(TPDFXForm{1, 0, 0, 1, 0, -S.TextLeading}, S.TLM);
      S.TM = S.TLM;
      return;
    case OpKey("Tj"):
      // Tj takes exactly one operand, and Show reads ArrayCount of them.
      I.ArrayCount = 1;
      Show(I);
      return;
    case OpKey("TJ"):
      // A TJ not preceded by an array with elements shows nothing.
      if (I.ArrayCount > 0) Show(I);
      return;
    case OpKey("'"):
      S.TLM = MultiplyXForm(TPDFXForm{1, 0, 0, 1, 0, -S.TextLeading}, S.TLM);
      S.TM = S.TLM;
      I.ArrayCount = 1;
      Show(I);
      return;
    case OpKey("\""): {
      // The operands are aw ac string, so they are popped in reverse and the string is pushed back
      // for Show.
      const std::string_view text = I.PopOperand();
      const double ac = I.PopNumber();
      const double aw = I.PopNumber();
      S.TLM = MultiplyXForm(TPDFXForm{1, 0, 0, 1, 0, -S.TextLeading}, S.TLM);
      S.TM = S.TLM;
      S.CharSpacing = ac;
      S.WordSpacing = aw;
      I.Push(text);
      I.ArrayCount = 1;
      Show(I);
      return;
    }
    case OpKey("Do"):
      DoXObject(I, I.PopOperand());
      return;
    case OpKey("BMC"):
      BeginMarkedContent(I, I.PopOperand(), {});
      return;
    case OpKey("BDC"): {
      const std::string_view properties = I.PopOperand();
      BeginMarkedContent(I, I.PopOperand(), properties);
      return;
    }
    case OpKey("EMC"):
      EndMarkedContent(I);
      return;
    case OpKey("gs"):
      ApplyExtGState(I, I.PopOperand());
      return;
    case OpKey("cs"):
    case OpKey("CS"):
    case OpKey("sc"):
    case OpKey("scn"):
    case OpKey("SC"):
    case OpKey("SCN"):
    case OpKey("g"):
    case OpKey("G"):
    case OpKey("rg"):
    case OpKey("RG"):
    case OpKey("k"):
    case OpKey("K"):
    case OpKey("sh"):
      ExecuteColor(I, Token);
      return;
    case OpKey("d"): {
      S.DashPhase = I.PopNumber();
      // "[3 2] 0 d" leaves 3 2 0 on the stack: the phase 0 is popped first, then 2 and 3 are
      // filled from the back, giving {3, 2}.
      const std::size_t count = std::min(I.ArrayCount, I.Operands.size());
      S.DashArray.resize(count);
      for (std::size_t k = count; k > 0; --k) S.DashArray[k - 1] = I.PopNumber();
      return;
    }
    case OpKey("d1"):
      I.UncolouredGlyph = true;
      return;
    case OpKey("w"): {
      const double w = I.PopNumber();
      // A width of 0 or above 1000 is read as 1.
      S.LineWidth = w == 0 || w > 1000 ? 1.0 : w;
      return;
    }
    case OpKey("J"):
      S.LineCap = static_cast<std::int32_t>(RoundHalfEvenToInt64(I.PopNumber()));
      return;
    case OpKey("j"):
      S.LineJoin = static_cast<std::int32_t>(RoundHalfEvenToInt64(I.PopNumber()));
      return;
    case OpKey("M"):
      S.MiterLimit = I.PopNumber();
      return;
    case OpKey("ri"):
      I.PopOperand();
      return;
    // Path operators only track the current point or drop their operands; painting and clipping
    // operators do nothing.
    case OpKey("m"):
    case OpKey("l"):
      S.YPos = I.PopNumber();
      S.XPos = I.PopNumber();
      return;
    case OpKey("c"):
      Drop(I, 6);
      return;
    case OpKey("v"):
    case OpKey("y"):
    case OpKey("re"):
      Drop(I, 4);
      return;
    case OpKey("h"):
    case OpKey("S"):
    case OpKey("s"):
    case OpKey("f"):
    case OpKey("F"):
    case OpKey("f*"):
    case OpKey("B"):
    case OpKey("B*"):
    case OpKey("b"):
    case OpKey("b*"):
    case OpKey("n"):
    case OpKey("W"):
    case OpKey("W*"):
      return;
    case OpKey("BI"):
      // The image data is skipped whole: bytes such as "BT" or "Tj" inside
      // it are never read as operators.
      I.Tok.SkipInlineImage();
      return;
    // Numbers, names, strings and any unknown operator become operands.
    default:
      I.Push(Token);
      return;
  }
}

// ---------------------------------------------------------------------------

void ExtractPageText(TPDFPageTree& Tree, TKPLShowFontSource* FontSource, TPDFTextFunnel& Funnel) {
  // The renderer lives only for this call and writes into the caller's funnel, which it does not
  // own.
  TPDFRenderer renderer(FontSource);
  renderer.SetDestination(rdTextFunnel);
  renderer.SetPageDict(Tree.ThisPage());
  renderer.SetTextFunnel(&Funnel);
  renderer.Render();
}

void ExtractPageText(TPDFPageTree& Tree, TPDFTextFunnel& Funnel) {
  TPDFFontCollection* fonts = Tree.FontCollection();
  // Without a font collection the page is still read, with no font source.
  if (!fonts) {
    ExtractPageText(Tree, nullptr, Funnel);
    return;
  }
  TKPLFontCollectionSource source(*fonts);
  ExtractPageText(Tree, &source, Funnel);
}
