// ASCII85 decoding of arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "reading/CorvidPDFLibraryAscii85.h"

namespace {
constexpr std::size_t kFuzzMaxOutput = std::size_t{1} << 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string out = kpl_filters::ASCII85Decode(input, kFuzzMaxOutput);
  // Four bytes at most per input byte ('z'), and never beyond the bound.
  if (out.size() > kFuzzMaxOutput || out.size() > 4 * size) std::abort();
  return 0;
}
