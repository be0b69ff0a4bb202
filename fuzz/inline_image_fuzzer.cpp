// The inline-image reader on arbitrary content: it ends, and the positions
// it reports stay inside the content and in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "content/CorvidPDFLibraryInlineImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  // Start after the first "BI" when there is one, else at the beginning.
  std::size_t bi = content.find("BI");
  std::size_t start = bi == std::string_view::npos ? 0 : bi + 2;
  const TKPLInlineImage img = ReadInlineImage(content, start);
  if (img.EndPos > size || img.DataEnd > size || img.DataStart > img.DataEnd) std::abort();
  if (img.EndPos < start || img.DataEnd > img.EndPos) std::abort();
  if (img.Found && (img.EndPos < 2 || content.substr(img.EndPos - 2, 2) != "EI")) std::abort();
  return 0;
}
