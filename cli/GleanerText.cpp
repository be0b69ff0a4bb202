/*
 * Turns text into the forms the command line needs: trimming of byte and UTF-16 strings, UTF-8
 * decoding, conversion to UTF-16, strict integer parsing and simple case folding. DecodeUtf8 is
 * the one decoder. GleanerCharCount and GleanerUtf8ToUtf16 both step through text with it, so an
 * invalid byte counts as one character and becomes one U+FFFD. AppendUtf16 is the one encoder,
 * shared by conversion and case folding. UTF-16 to UTF-8 is handed to the library's UTF16ToUTF8.
 */
#include "cli/GleanerText.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "CorvidPDFLibraryExtra.h"

namespace {

// Decodes one UTF-8 sequence at `pos`; returns the code point and advances
// `pos`, or returns -1 and advances by one byte for an invalid sequence.
std::int32_t DecodeUtf8(const std::string& s, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  int length = 0;
  std::int32_t cp = 0;
  std::int32_t min = 0;
  if (b0 < 0x80) {
    ++pos;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return -1;
  }
  // A sequence cut off by the end skips only its lead byte. For example, "\xE2\x82" at the end
  // decodes as two invalid results: the lead byte, then the lone continuation byte.
  if (pos + length > s.size()) {
    ++pos;
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return -1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // This rejects overlong forms (C0 80 gives 0, below its minimum 0x80), values above U+10FFFF and
  // surrogate code points. Only the lead byte is skipped, so each following continuation byte then
  // decodes as -1 on its own.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return -1;
  }
  pos += length;
  return cp;
}

struct TCaseFoldPair {
  std::uint32_t Code;
  std::uint32_t Folded;
};

constexpr TCaseFoldPair kCaseFolding[] = {
#include "cli/GleanerCaseFolding.inc"
};

// ASCII is folded directly. Any other code point is looked up by binary search, so the table must
// be sorted by Code in ascending order. A code point missing from the table folds to itself.
std::uint32_t FoldCodePoint(std::uint32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
  const auto* end = std::end(kCaseFolding);
  const auto* it = std::lower_bound(
      std::begin(kCaseFolding), end, cp,
      [](const TCaseFoldPair& pair, std::uint32_t code) { return pair.Code < code; });
  return it != end && it->Code == cp ? it->Folded : cp;
}

}  // namespace

std::string GleanerTrim(const std::string& text) {
  // UTF-8 continuation and lead bytes are all above 0x7F, so trimming bytes
  // up to 0x20 never cuts a character.
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20) --last;
  return text.substr(first, last - first);
}

std::u16string GleanerTrim(const std::u16string& text) {
  return std::u16string(GleanerTrimmedView(text));
}

std::u16string_view GleanerTrimmedView(std::u16string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && text[first] <= 0x20) ++first;
  while (last > first && text[last - 1] <= 0x20) --last;
  return text.substr(first, last - first);
}

std::size_t GleanerCharCount(const std::string& utf8) {
  std::size_t count = 0;
  // DecodeUtf8 always advances pos by at least one, so the loop ends and each step adds exactly
  // one. For example, "é" (C3 A9) counts 1, and a lone 0xFF counts 1.
  for (std::size_t pos = 0; pos < utf8.size(); ++count) DecodeUtf8(utf8, pos);
  return count;
}

namespace {

// Appends one code point as one UTF-16 unit or a surrogate pair.
void AppendUtf16(std::u16string& out, std::uint32_t cp) {
  // For example, U+1F600 less 0x10000 is 0xF600. The top ten bits (0x3D) give D83D and the low ten
  // bits (0x200) give DE00. Values below 0x10000 go out as one unit unchanged.
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

}  // namespace

std::u16string GleanerUtf8ToUtf16(const std::string& utf8) {
  std::u16string out;
  // Each UTF-16 unit comes from at least one byte, so the byte count is an upper bound on the
  // units.
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    std::int32_t cp = DecodeUtf8(utf8, pos);
    AppendUtf16(out, cp < 0 ? 0xFFFD : static_cast<std::uint32_t>(cp));
  }
  return out;
}

std::string GleanerUtf16ToUtf8(const std::u16string& text) { return UTF16ToUTF8(text); }

std::string GleanerUpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::optional<int> GleanerTryParseInteger(std::string_view text, bool leadingBlanks) {
  std::size_t pos = 0;
  if (leadingBlanks) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  }
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  const std::size_t digitsStart = pos;
  long long value = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    value = value * 10 + (text[pos] - '0');
    // Stopping once the value passes INT_MAX + 1 keeps long digit strings from overflowing.
    // INT_MAX + 1 is allowed so that "-2147483648" parses, while "2147483648" fails the range
    // check below.
    if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  // This rejects "", "+" and "-" (no digits) and anything after the digits, trailing blanks
  // included.
  if (pos == digitsStart || pos != text.size() || value > INT_MAX || value < INT_MIN)
    return std::nullopt;
  return static_cast<int>(value);
}

std::u16string GleanerCaseFold(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t cp = text[i];
    // A high surrogate is combined only when a low surrogate follows it. A lone surrogate of
    // either kind is folded as a single unit.
    const bool pair = cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() &&
                      text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (pair) cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    AppendUtf16(out, FoldCodePoint(cp));
  }
  return out;
}
