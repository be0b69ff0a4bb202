// The working record of one interpretation (a page, a form or an
// appearance), shared by the renderer's source files. Owns the content
// bytes it decoded; every operand is a view into the content it reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "CorvidPDFLibraryCommon.h"
#include "content/CorvidPDFLibraryRenderer.h"

// Both stacks grow in steps of this many entries.
inline constexpr std::size_t kOperandStep = 100;
inline constexpr std::size_t kStateStep = 100;

struct TKPLInterpretation {
  std::string Content;    // decoded content, when the interpretation owns it
  std::string_view Text;  // what is tokenized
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
    return v;
  }
  double PopNumber() { return Operands.empty() ? 0 : ContentNumber(PopOperand()); }
  void DropOldest();
};
