/*
 * Holds a set of integers and two UTF-16 converters. The set keeps FSorted strictly ascending and
 * disjoint from FOthers; Contains and Count rely on both rules.
 */
#include "CorvidPDFLibraryExtra.h"
#include "CorvidPDFLibraryUTF8.h"

#include <algorithm>

bool TKPLSortedUniqueIntegerList::Add(std::int32_t Value) {
  // Values above the largest so far are appended and keep the order: adding 1, 2, 7 fills the
  // vector, and a later 5 goes to the hash set.
  if (FSorted.empty() || Value > FSorted.back()) {
    if (FOthers.count(Value) != 0) return false;
    FSorted.push_back(Value);
    return true;
  }
  if (Contains(Value)) return false;
  FOthers.insert(Value);
  return true;
}

bool TKPLSortedUniqueIntegerList::Contains(std::int32_t Value) const {
  // A binary search is valid because FSorted only ever grows at its end with larger values.
  return std::binary_search(FSorted.begin(), FSorted.end(), Value) || FOthers.count(Value) != 0;
}

std::int32_t TKPLSortedUniqueIntegerList::Count() const {
  // The sum is exact because a value is never in both parts.
  return static_cast<std::int32_t>(FSorted.size() + FOthers.size());
}

void TKPLSortedUniqueIntegerList::Clear() {
  FSorted.clear();
  FOthers.clear();
}

std::string UTF16ToUTF8(std::u16string_view Text) {
  std::string out;
  // The reservation fits all-ASCII text; longer output grows the string.
  out.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    char32_t c = Text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
        Text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A lone surrogate of either kind becomes U+FFFD, and the unit after it is read on its own.
      c = 0xFFFD;
    }
    AppendUTF8(out, c);
  }
  return out;
}

std::string UTF16ToWindows1252(std::u16string_view Text) {
  // Windows-1252 bytes 0x80..0x9F; 0 where the byte is unassigned.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    // ASCII and U+00A0 to U+00FF have the same byte value in Windows-1252.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char byte = '?';
    // In U+0080 to U+009F, a code point whose byte has a different meaning in the table gives '?'.
    if (c >= 0x80 && c <= 0x9F) {
      // The unassigned positions round-trip as themselves, as the Windows
      // conversion does.
      if (kHigh[c - 0x80] == 0) byte = static_cast<char>(c);
    } else {
      // A search of the table: U+20AC is at index 0, so it gives byte 0x80.
      for (int j = 0; j < 32; ++j) {
        if (kHigh[j] == c) byte = static_cast<char>(0x80 + j);
      }
    }
    // A surrogate pair is one character: one '?'.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
        Text[i + 1] <= 0xDFFF) {
      // The low surrogate is skipped; byte stays '?' because no surrogate is in the table.
      ++i;
    }
    out.push_back(byte);
  }
  return out;
}
