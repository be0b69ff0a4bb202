// The working record of one interpretation (a page, a form or an
// appearance), shared by the renderer's source files. Owns the content
// bytes it decoded; every operand is a view into the content it reads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CorvidPDFLibraryCommon.h"
#include "content/CorvidPDFLibraryRenderer.h"

// Both stacks grow in steps of this many entries.
inline constexpr std::size_t kOperandStep = 100;
inline constexpr std::size_t kStateStep = 100;

struct TKPLInterpretation : public TKPLWindowKeeper {
  // The content read in pieces, or Text when it is given whole.
  std::unique_ptr<TKPLByteReader> Reader;
  std::string_view Text;
  TKPLContentTokenizer Tok;
  std::vector<std::string_view> Operands;
  std::size_t ArrayCount = 0;
  TPDFGraphicsState State;
  std::vector<TPDFGraphicsState> StateStack;  // slots kept between q and Q
  std::size_t StateDepth = 0;
  std::size_t StateOverflow = 0;  // q beyond the stored depth
  TPDFDictionary* Resources = nullptr;
  std::vector<bool> MarkedContent;  // visibility when each section opened
  std::size_t MarkedOverflow = 0;
  bool Visible = true;
  bool UncolouredGlyph = false;

  void Push(std::string_view Token) {
    if (Operands.size() >= kpl_limits::kMaxContentOperands) DropOldest();
    Operands.push_back(Token);
  }
  std::string_view PopOperand() {
    if (Operands.empty()) return {};
    std::string_view v = Operands.back();
    Operands.pop_back();
    if (KeptCount > Operands.size()) KeptCount = Operands.size();
    return v;
  }
  double PopNumber() { return Operands.empty() ? 0 : ContentNumber(PopOperand()); }
  void DropOldest();
  void ClearOperands() {
    Operands.clear();
    KeptCount = 0;
    Kept.clear();
    KeptBytes = 0;
  }

  // Operands outlive the piece of content they were read from: before the
  // tokenizer's window moves, those in it are copied into Kept.
  void KeepViews(std::string_view Window) override;
  std::vector<std::unique_ptr<char[]>> Kept;
  std::size_t KeptBytes = 0;  // in Kept, in use or not
  std::size_t KeptLimit = kpl_limits::kKeptOperandSlackBytes;
  std::size_t KeptCount = 0;  // the first operands, known to lie in Kept

 private:
  // Copies the operands into one new block, the old ones freed.
  void CompactKept();
};
