// ASCII85 (base-85) decoding for the ASCII85Decode filter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "CorvidPDFLibraryCommon.h"

namespace kpl_filters {

// Decodes ASCII85 text: characters `!` to `u` are digits, `z` stands for a
// group of four zero bytes, white space and other bytes are ignored, and
// "~>" ends the data. A final partial group of k characters gives k-1 bytes;
// a group whose value exceeds 32 bits gives four zero bytes. Data without
// the end marker is decoded as far as it goes. Never returns more than
// MaxOutput bytes.
std::string ASCII85Decode(std::string_view Input,
                          std::size_t MaxOutput = kpl_limits::kMaxDecodedStreamBytes);

}  // namespace kpl_filters
