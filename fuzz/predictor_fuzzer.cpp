// PNG and TIFF predictors with parameters taken from the first bytes:
// predictor, colours, bits per component, columns (small, negative or huge).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "reading/CorvidPDFLibraryFlate.h"

namespace {
constexpr std::size_t kFuzzMaxOutput = std::size_t{1} << 16;
constexpr std::size_t kHeaderBytes = 5;

std::int32_t Wide(uint8_t selector, std::int32_t small) {
  // 0xFF and 0xFE select extremes, everything else a small value.
  if (selector == 0xFF) return 0x7FFFFFFF;
  if (selector == 0xFE) return -1;
  return small;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  static const std::int32_t kDepths[] = {1, 2, 4, 8, 16, 3, 0, 32};
  TPDFFlateParms parms;
  parms.Predictor = data[0] % 16;
  parms.Colors = Wide(data[1], data[1] % 5);
  parms.BitsPerComponent = kDepths[data[2] % 8];
  parms.Columns = Wide(data[3], static_cast<std::int8_t>(data[4]) * (data[3] % 4 + 1));
  const std::string_view rest(reinterpret_cast<const char*>(data) + kHeaderBytes,
                              size - kHeaderBytes);
  const std::string out = kpl_filters::ApplyPredictor(rest, parms, kFuzzMaxOutput);
  if (out.size() > kFuzzMaxOutput) std::abort();
  return 0;
}
