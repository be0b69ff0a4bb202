// The stream filter chain: the input is a stream dictionary's text, a line
// "stream", then the data. Covers /Filter arrays, /DecodeParms and /DP,
// ASCIIHex and every decoder in sequence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "reading/CorvidPDFLibraryStreamDecode.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {
constexpr std::size_t kFuzzMaxOutput = std::size_t{1} << 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find("stream\n");
  const std::string_view dictText = input.substr(0, split);
  const std::string_view streamData =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 7);

  TPDFStructure store;
  // References resolve to the objects parsed so far, by number.
  TPDFLookupResolver lookup(
      [&store](std::int32_t num, std::int32_t) { return store.GetObject(num); });
  store.OnIndObjLookup = &lookup;
  TPDFObject* dict = store.Decode(dictText);
  if (!dict->IsDictionary()) return 0;
  TPDFStream* stream = store.NewStreamWithDict(std::string(streamData), dict->AsDictionaryObj());
  const std::string out = kpl_filters::DecodeStreamData(*stream, nullptr, kFuzzMaxOutput);
  if (out.size() > kFuzzMaxOutput && out != streamData) std::abort();
  return 0;
}
