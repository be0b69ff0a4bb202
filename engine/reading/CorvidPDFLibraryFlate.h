// Flate (zlib) decoding and encoding of stream data, the PNG and TIFF
// predictors that may follow Flate or LZW, and RunLength decoding.
//
// All functions work on whole byte strings in memory, never throw and never
// return more than MaxOutput bytes: decoded data beyond that bound is cut off
// so that a small hostile stream cannot exhaust memory (decompression bomb).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "CorvidPDFLibraryCommon.h"

// Decode parameters of FlateDecode (and LZWDecode, which shares the layout).
// ExpandedTo8Bit and ColorSpace describe image samples and play no part in
// decoding.
struct TPDFFlateParms {
  std::int32_t Predictor = 1;
  std::int32_t Colors = 1;
  std::int32_t BitsPerComponent = 8;
  std::int32_t Columns = 1;
  bool ExpandedTo8Bit = false;
  std::string ColorSpace;
};

// Answers whether the bytes inflated so far are all the caller needs.
using TKPLInflatedEnough = std::function<bool(std::string_view Inflated)>;

namespace kpl_filters {

// zlib inflate of data with a zlib header. Returns the bytes inflated up to
// the end of the compressed data, a data error (bad header, corrupt data), a
// request for a preset dictionary, or the end of the input (data cut short);
// any other zlib failure gives an empty result.
std::string FlateDecode(std::string_view Input,
                        std::size_t MaxOutput = kpl_limits::kMaxDecodedStreamBytes);

// FlateDecode appending to Out, whose capacity afterwards has room for
// Headroom more bytes: a caller that adds a separator after megabytes of
// data does not move them for it. Out is left as it was when nothing could
// be inflated. InputDone, when set, is called once Input has been read
// (and, on success, before the output is assembled in Out), so that the
// caller can let go of the input's memory first.
void InflateAppend(std::string_view Input, std::string& Out,
                   std::size_t MaxOutput = kpl_limits::kMaxDecodedStreamBytes,
                   std::size_t Headroom = 0, const std::function<void()>& InputDone = {});

// FlateDecode that shows its output to Enough as it grows (after
// kFlateFirstLook bytes, then each time it has doubled) and stops as soon as
// Enough answers true. The result is always a prefix of FlateDecode's: the
// whole of it when Enough never answers true.
std::string FlateDecodeUntil(std::string_view Input, const TKPLInflatedEnough& Enough,
                             std::size_t MaxOutput = kpl_limits::kMaxDecodedStreamBytes);

// FlateDecode followed by the predictor step when Parms.Predictor >= 2.
std::string FlateDecode(std::string_view Input, const TPDFFlateParms& Parms,
                        std::size_t MaxOutput = kpl_limits::kMaxDecodedStreamBytes);

// zlib deflate with a zlib header (the compressing side of FlateDecode).
std::string FlateEncode(std::string_view Input);

// Undoes a predictor: 2 = TIFF predictor 2, 10 and above = PNG predictors
// chosen per row by a leading filter-type byte, 3 to 9 = rows unchanged.
// The data is cut into rows and a short last row is padded with zero bytes;
// the result is the rows concatenated. Predictor 1 or less returns Data.
std::string ApplyPredictor(std::string_view Data, const TPDFFlateParms& Parms,
                           std::size_t MaxOutput = kpl_limits::kMaxDecodedStreamBytes);

// RunLengthDecode: length byte 0-127 copies the next L+1 bytes, 129-255
// repeats the next byte 257-L times, 128 ends the data.
std::string RunLengthDecode(std::string_view Input,
                            std::size_t MaxOutput = kpl_limits::kMaxDecodedStreamBytes);

}  // namespace kpl_filters
