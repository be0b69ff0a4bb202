// LZW decoding: the first byte picks early change, bit order and a
// predictor; the rest is the code stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "reading/CorvidPDFLibraryLZW.h"

namespace {
constexpr std::size_t kFuzzMaxOutput = std::size_t{1} << 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TPDFLZWDecompressor lzw;
  lzw.SetEarlyChange((data[0] & 1) != 0);
  lzw.SetFillOrder((data[0] & 2) != 0 ? foBottom : foTop);
  lzw.SetMaxOutput(kFuzzMaxOutput);
  TPDFLZWParms parms;
  if ((data[0] & 4) != 0) {
    parms.Predictor = (data[0] & 8) != 0 ? 2 : 12;
    parms.Colors = 1 + (data[0] >> 6);
    parms.Columns = 1 + ((data[0] >> 4) & 3) * 7;
  }
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string out = lzw.Decompress(input, parms);
  if (out.size() > kFuzzMaxOutput) std::abort();
  // A decompressor can be used again and gives the same result.
  if (lzw.Decompress(input, parms) != out) std::abort();
  return 0;
}
