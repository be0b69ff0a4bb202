// Flate decoding of arbitrary bytes: never more than the bound, and
// compressing then decoding gives the input back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "reading/CorvidPDFLibraryFlate.h"

namespace {
// Small bound so that bombs cost little time per input.
constexpr std::size_t kFuzzMaxOutput = std::size_t{1} << 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string out = kpl_filters::FlateDecode(input, kFuzzMaxOutput);
  if (out.size() > kFuzzMaxOutput) std::abort();
  if (size <= 4096) {
    const std::string z = kpl_filters::FlateEncode(input);
    if (kpl_filters::FlateDecode(z, kFuzzMaxOutput) != input) std::abort();
  }
  return 0;
}
