#include "content/CorvidPDFLibraryInlineImage.h"

TKPLInlineImage ReadInlineImage(std::string_view Content, std::size_t Pos) {
  TKPLInlineImage r;
  r.DataStart = r.DataEnd = r.EndPos = Pos < Content.size() ? Content.size() : Pos;
  return r;
}
