#include "CorvidPDFLibraryExtra.h"

#include <algorithm>

bool TKPLSortedUniqueIntegerList::Add(std::int32_t Value) {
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
  return std::binary_search(FSorted.begin(), FSorted.end(), Value) || FOthers.count(Value) != 0;
}

std::int32_t TKPLSortedUniqueIntegerList::Count() const {
  return static_cast<std::int32_t>(FSorted.size() + FOthers.size());
}

void TKPLSortedUniqueIntegerList::Clear() {
  FSorted.clear();
  FOthers.clear();
}

std::string UTF16ToUTF8(std::u16string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    char32_t c = Text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
        Text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}
