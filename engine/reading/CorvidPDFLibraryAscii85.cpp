#include "reading/CorvidPDFLibraryAscii85.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr char kFirstDigit = '!';
constexpr char kLastDigit = 'u';
constexpr char kZeroGroup = 'z';
constexpr std::size_t kGroupChars = 5;
constexpr std::size_t kGroupBytes = 4;

// Appends the bytes of one group of five digit characters, or the first
// `keep` of them for a padded partial group.
void EmitGroup(const char* digits, std::size_t keep, std::string& out) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < kGroupChars; ++i)
    value = value * 85 + static_cast<unsigned char>(digits[i] - kFirstDigit);
  if (value > 0xFFFFFFFFu) value = 0;  // not a 32-bit group: four zero bytes
  for (std::size_t i = 0; i < keep; ++i)
    out.push_back(static_cast<char>((value >> (8 * (kGroupBytes - 1 - i))) & 0xFF));
}

}  // namespace

namespace kpl_filters {

std::string ASCII85Decode(std::string_view Input, std::size_t MaxOutput) {
  std::string out;
  char group[kGroupChars];
  std::size_t count = 0;  // digits collected in the current group
  auto collect = [&](char c) {
    group[count++] = c;
    if (count == kGroupChars) {
      EmitGroup(group, kGroupBytes, out);
      count = 0;
    }
  };
  // A '~' is held back until the next collected character shows whether
  // it starts the end marker "~>"; otherwise it counts as a digit.
  bool tilde = false;
  for (const char c : Input) {
    if (out.size() >= MaxOutput) break;
    const bool digit = c >= kFirstDigit && c <= kLastDigit;
    if (!digit && c != kZeroGroup && c != '~') continue;  // white space, junk
    if (tilde) {
      if (c == '>') {
        tilde = false;
        break;  // end of data
      }
      collect('~');
      tilde = false;
    }
    if (c == '~') {
      tilde = true;
    } else if (c == kZeroGroup) {
      for (std::size_t i = 0; i < kGroupChars; ++i) collect(kFirstDigit);
    } else {
      collect(c);
    }
  }
  if (tilde) collect('~');
  if (count >= 2) {
    std::fill(group + count, group + kGroupChars, kLastDigit);
    EmitGroup(group, count - 1, out);
  }
  if (out.size() > MaxOutput) out.resize(MaxOutput);
  return out;
}

}  // namespace kpl_filters
