// RunLength decoding of arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "reading/CorvidPDFLibraryFlate.h"

namespace {
// Both the decoder's limit and the check below use this one bound, so the decoder may not return
// more than it was allowed.
constexpr std::size_t kFuzzMaxOutput = std::size_t{1} << 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string out = kpl_filters::RunLengthDecode(input, kFuzzMaxOutput);
  // In RunLength data, a run takes two input bytes and gives at most 128 output bytes, so the
  // output is at most 64 bytes per input byte.
  if (out.size() > kFuzzMaxOutput || out.size() > 64 * size) std::abort();
  return 0;
}
