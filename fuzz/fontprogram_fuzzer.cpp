// Built-in encodings of embedded font programs and glyph-name lookups on
// arbitrary bytes. The first byte picks the program kind (odd: CFF, even:
// Type 1); the rest is the program, and its first bytes are also looked up
// as a glyph name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "CorvidPDFLibraryCommon.h"
#include "fonts/CorvidPDFLibraryFontConst.h"
#include "fonts/CorvidPDFLibraryType1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  std::string_view program(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  TPDFType1Decoder decoder;
  bool ok = (Data[0] & 1) ? decoder.LoadFromCFF(program) : decoder.LoadFromType1(program);
  if (ok) {
    TPDFCharsetWide texts;
    try {
      NamesToUnicode(decoder.GetEncoding(), texts);
    } catch (const EKPLError&) {
      // A "C" name with too many digits: the font's analysis would end here.
    }
  }
  try {
    GlyphNameToUnicode(program.substr(0, 48));
  } catch (const EKPLError&) {
  }
  return 0;
}
