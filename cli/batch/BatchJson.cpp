/*
 * Writes and reads the JSON of the results rows. BatchJsonString lets valid UTF-8 through, writes
 * other bytes as lone low-surrogate escapes, and escapes quotes, backslashes and control
 * characters. TRowReader, behind BatchParseJsonRow, turns those escapes back into the same bytes.
 * It is a small recursive parser over one line that keeps only scalar members and rejects anything
 * but one complete object. BatchPathHash is the FNV-1a hash the sharding uses.
 */
#include "cli/batch/BatchJson.h"

#include <cstddef>

#include "CorvidPDFLibraryUTF8.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
// Nesting accepted when skipping a value that is an array or an object.
constexpr int kMaxSkipDepth = 32;

void AppendUnicodeEscape(std::string& out, unsigned value) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
}

// Length of the valid UTF-8 sequence at `at`, 0 when the byte there does not
// start one (overlong forms, surrogates and values beyond U+10FFFF are not
// valid).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t at) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned c = b(at);
  std::size_t length = 0;
  // The second byte's range is narrowed per lead byte: E0 needs A0 or more (no overlong 3-byte
  // forms), ED at most 9F (no surrogates), F0 at least 90 (no overlong 4-byte forms), F4 at most
  // 8F (nothing past U+10FFFF). For example C3 A9 gives 2, ED A0 80 gives 0.
  unsigned low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input is invalid too, so each of its bytes gets escaped
  // on its own.
  if (at + length > s.size()) return 0;
  if (b(at + 1) < low || b(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (b(at + i) < 0x80 || b(at + i) > 0xBF) return 0;
  return length;
}

// FAt is the cursor into FLine; each private reader moves it past what it accepts and returns
// false when the text does not fit, after which Object gives up on the whole line.
class TRowReader {
 public:
  explicit TRowReader(std::string_view line) : FLine(line) {}

  std::optional<std::map<std::string, TBatchJsonValue>> Object() {
    std::map<std::string, TBatchJsonValue> members;
    Blanks();
    if (!Take('{')) return std::nullopt;
    Blanks();
    // An empty object is valid and gives an empty map.
    if (Take('}')) return End() ? std::optional(members) : std::nullopt;
    for (;;) {
      Blanks();
      std::string key;
      if (!String(key)) return std::nullopt;
      Blanks();
      if (!Take(':')) return std::nullopt;
      Blanks();
      TBatchJsonValue value;
      // The value's kind is chosen from its first character; a repeated key keeps its last scalar,
      // and a key whose value is an array or object is not stored at all.
      if (Peek() == '"') {
        value.IsString = true;
        if (!String(value.Text)) return std::nullopt;
        members[key] = std::move(value);
      } else if (Peek() == '[' || Peek() == '{') {
        if (!SkipNested(0)) return std::nullopt;
      } else {
        if (!Scalar(value.Text)) return std::nullopt;
        members[key] = std::move(value);
      }
      Blanks();
      if (Take(',')) continue;
      if (Take('}')) break;
      return std::nullopt;
    }
    // Anything but blanks after the closing brace makes the line invalid.
    return End() ? std::optional(members) : std::nullopt;
  }

 private:
  char Peek() const { return FAt < FLine.size() ? FLine[FAt] : '\0'; }
  bool Take(char c) {
    // The bound check keeps Peek's '\0' at the end of the line from ever matching.
    if (Peek() != c || FAt >= FLine.size()) return false;
    ++FAt;
    return true;
  }
  void Blanks() {
    while (FAt < FLine.size() &&
           (FLine[FAt] == ' ' || FLine[FAt] == '\t' || FLine[FAt] == '\r' || FLine[FAt] == '\n'))
      ++FAt;
  }
  bool End() {
    Blanks();
    return FAt == FLine.size();
  }

  bool Hex4(unsigned& value) {
    // All four digits must be present and hex in either case: "00E9" gives 0xE9.
    if (FAt + 4 > FLine.size()) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = FLine[FAt++];
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= static_cast<unsigned>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (FAt < FLine.size()) {
      const char c = FLine[FAt++];
      if (c == '"') return true;
      if (c != '\\') {
        // Other bytes, raw UTF-8 and control characters included, are copied as they are.
        out.push_back(c);
        continue;
      }
      if (FAt >= FLine.size()) return false;
      const char e = FLine[FAt++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          unsigned cp = 0;
          if (!Hex4(cp)) return false;
          if (cp >= 0xDC80 && cp <= 0xDCFF) {
            out.push_back(static_cast<char>(cp & 0xFF));  // an escaped byte
          } else if (cp >= 0xD800 && cp <= 0xDBFF && FAt + 6 <= FLine.size() &&
                     FLine[FAt] == '\\' && FLine[FAt + 1] == 'u') {
            FAt += 2;
            unsigned low = 0;
            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            AppendUTF8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
          } else {
            AppendUTF8(out, cp);
          }
          break;
        }
        default:
          return false;
      }
    }
    // Reaching the end of the line without a closing quote fails.
    return false;
  }

  bool Scalar(std::string& out) {
    // Numbers and literals are kept as raw text with no check of their form; the value ends at a
    // comma, a closing brace or a space, and an empty one fails.
    const std::size_t start = FAt;
    while (FAt < FLine.size() && FLine[FAt] != ',' && FLine[FAt] != '}' && FLine[FAt] != ' ')
      ++FAt;
    out.assign(FLine.substr(start, FAt - start));
    return !out.empty();
  }

  bool SkipNested(int depth) {
    // The depth limit bounds the recursion on deeply nested input; the closer is chosen from the
    // opener under the cursor.
    if (depth > kMaxSkipDepth) return false;
    const char close = Peek() == '[' ? ']' : '}';
    ++FAt;
    for (;;) {
      Blanks();
      const char c = Peek();
      if (FAt >= FLine.size()) return false;
      if (c == close) {
        ++FAt;
        return true;
      }
      // Strings are skipped through String so that brackets and commas inside them do not count.
      if (c == '"') {
        std::string ignored;
        if (!String(ignored)) return false;
      } else if (c == '[' || c == '{') {
        if (!SkipNested(depth + 1)) return false;
      } else {
        ++FAt;  // commas, colons, numbers and literals
      }
    }
  }

  std::string_view FLine;
  std::size_t FAt = 0;
};

}  // namespace

std::string BatchJsonString(std::string_view bytes) {
  std::string out = "\"";
  out.reserve(bytes.size() + 2);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = Utf8SequenceLength(bytes, at);
    if (length == 0) {
      // c is 0x80 or more here, since every ASCII byte has length 1, so the escape falls in DC80
      // to DCFF, the range String reads back as a byte.
      AppendUnicodeEscape(out, 0xDC00 | c);
      ++at;
      continue;
    }
    if (length > 1) {
      out.append(bytes.substr(at, length));
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      AppendUnicodeEscape(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
    at += length;
  }
  out.push_back('"');
  return out;
}

std::optional<std::map<std::string, TBatchJsonValue>> BatchParseJsonRow(std::string_view line) {
  return TRowReader(line).Object();
}

std::uint64_t BatchPathHash(std::string_view bytes) {
  std::uint64_t hash = kFnvOffsetBasis;
  for (const char c : bytes) {
    // Each byte is XORed in before the multiply, and the multiply wraps modulo 2^64.
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnvPrime;
  }
  return hash;
}
