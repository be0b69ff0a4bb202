// The object-syntax parser of TPDFStructure: PDF object text to object trees.
// It walks the text in place by position (no token list, no copy of the
// source) and creates every object through the store.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

#include "CorvidPDFLibraryCommon.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

using kpl_chars::HexValue;
using kpl_chars::IsDigit;
using kpl_chars::IsWhite;

// Integer texts shorter than this take the 32-bit fast path; longer ones go
// through the decimal reader so that they cannot overflow.
constexpr std::size_t kFastIntegerBytes = 9;
// A dictionary being parsed switches to a hashed key index beyond this many
// entries, so that a dictionary with a huge number of keys stays linear.
constexpr std::size_t kDictIndexThreshold = 16;

// The nine delimiters of the object syntax; "}" is deliberately not one, so a
// name or keyword runs on through it.
bool IsDelimiter(std::uint8_t c) {
  return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' ||
         c == ']' || c == '{';
}

// Decimal reader: leading spaces, any number of "-" (one or more make the
// value negative), integer digits, then "." and fraction digits; stops at the
// first other byte and never fails (unreadable text gives 0).
double ReadDecimal(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  bool negative = false;
  while (i < t.size() && t[i] == '-') {
    negative = true;
    ++i;
  }
  std::string clean;
  std::size_t intStart = i;
  while (i < t.size() && IsDigit(static_cast<std::uint8_t>(t[i]))) ++i;
  clean.assign(t.substr(intStart, i - intStart));
  if (clean.empty()) clean = "0";
  if (i < t.size() && t[i] == '.') {
    ++i;
    std::size_t fracStart = i;
    while (i < t.size() && IsDigit(static_cast<std::uint8_t>(t[i]))) ++i;
    if (i > fracStart) {
      clean.push_back('.');
      clean.append(t.substr(fracStart, i - fracStart));
    }
  }
  double value = 0;
  auto res = std::from_chars(clean.data(), clean.data() + clean.size(), value);
  if (res.ec != std::errc() || !std::isfinite(value)) value = 0;
  return negative ? -value : value;
}

// Whole text as a signed 32-bit integer ("-" then digits), 0 when it is not
// one or does not fit.
std::int32_t ReadInt32(std::string_view t) {
  std::int32_t value = 0;
  const char* first = t.data();
  const char* last = t.data() + t.size();
  auto res = std::from_chars(first, last, value);
  if (res.ec != std::errc() || res.ptr != last) return 0;
  return value;
}

// Value of a number text without "E".
double NumberValue(std::string_view t) {
  if (t.find('.') != std::string_view::npos || t.size() >= kFastIntegerBytes) return ReadDecimal(t);
  return ReadInt32(t);
}

// Truncation toward zero to the low 32 bits of the 64-bit result (0 when the
// value is not representable).
std::int32_t TruncToInt32(double v) {
  if (!std::isfinite(v)) return 0;
  double t = std::trunc(v);
  if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return 0;
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(t))));
}

// Up to three octal digits starting at From give one byte (overflow beyond
// 8 bits is dropped); returns the position of the last digit read.
std::size_t AppendOctalEscape(std::string_view s, std::size_t From, std::string& out) {
  unsigned v = 0;
  std::size_t k = From;
  for (int count = 0; count < 3 && k < s.size() && s[k] >= '0' && s[k] <= '7'; ++count, ++k)
    v = v * 8 + static_cast<unsigned>(s[k] - '0');
  out.push_back(static_cast<char>(v & 0xFF));
  return k - 1;
}

std::string DecodeLiteralBody(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c == '\\') {
      if (i + 1 >= n) {  // a trailing backslash is kept
        out.push_back(c);
        break;
      }
      char d = s[i + 1];
      switch (d) {
        case 'n':
          out.push_back('\n');
          ++i;
          continue;
        case 'r':
          out.push_back('\r');
          ++i;
          continue;
        case 't':
          out.push_back('\t');
          ++i;
          continue;
        case 'b':
          out.push_back('\b');
          ++i;
          continue;
        case 'f':
          out.push_back('\f');
          ++i;
          continue;
        case '(':
        case ')':
        case '\\':
          out.push_back(d);
          ++i;
          continue;
        case '\n':
          ++i;
          continue;  // line continuation
        case '\r':
          ++i;
          if (i + 1 < n && s[i + 1] == '\n') ++i;
          continue;
        default:
          break;
      }
      if (d >= '0' && d <= '7') {
        i = AppendOctalEscape(s, i + 1, out);
        continue;
      }
      // Unknown escape: both bytes are kept.
      out.push_back(c);
      out.push_back(d);
      ++i;
      continue;
    }
    if (c == '\r') {  // CR and CR LF in the text both read as LF
      out.push_back('\n');
      if (i + 1 < n && s[i + 1] == '\n') ++i;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

class TObjectParser {
 public:
  TObjectParser(TPDFStructure& store, std::string_view text, std::size_t pos)
      : S(store), T(text), N(text.size()), P(pos) {}

  std::size_t Position() const { return P; }

  // Advances over white space and comments (a comment runs up to, not over,
  // the next LF or CR).
  void Skip() {
    while (P < N) {
      auto c = U(P);
      if (IsWhite(c)) {
        ++P;
      } else if (c == '%') {
        while (P < N && U(P) != '\n' && U(P) != '\r') ++P;
      } else {
        break;
      }
    }
  }

  // The object at the position, or nullptr (nothing consumed) when none
  // starts there.
  TPDFObject* Parse() {
    if (P >= N || NestingCut) return nullptr;
    auto c = U(P);
    bool opensDict = c == '<' && P + 1 < N && U(P + 1) == '<' && P + 4 <= N;
    bool opensArray = c == '[' && P + 1 < N;
    if (opensDict || opensArray) {
      // Too deep: this container and every enclosing one end here.
      if (Depth >= kpl_limits::kMaxObjectNesting) {
        NestingCut = true;
        return nullptr;
      }
      return opensDict ? ParseDictionary() : ParseArray();
    }
    if (c == 't' && Keyword("true")) return S.NewBoolean(true);
    if (c == 'f' && Keyword("false")) return S.NewBoolean(false);
    if (c == 'n' && Keyword("null")) return S.NewNull();
    if (c == '-' || c == '.' || IsDigit(c)) return ParseNumberOrRef();
    if (P + 1 < N) {
      if (c == '(') return ParseLiteral();
      if (c == '<') return ParseHex();
      // So do names inside containers (/Annot, /Link, /GoTo ...); a name
      // standing alone may become an indirect object and stays its own.
      if (c == '/') return ParseName(Depth > 0);
    }
    return nullptr;
  }

 private:
  std::uint8_t U(std::size_t i) const { return static_cast<std::uint8_t>(T[i]); }

  bool Keyword(std::string_view word) {
    if (T.compare(P, word.size(), word) != 0) return false;
    std::size_t end = P + word.size();
    if (end < N && !IsWhite(U(end)) && !IsDelimiter(U(end))) return false;
    P = end;
    return true;
  }

  TPDFObject* ParseDictionary() {
    P += 2;
    ++Depth;
    TPDFDictionary* dict = S.NewDictionary();
    std::unordered_map<std::string_view, std::size_t> index;
    for (;;) {
      Skip();
      // Keys repeat across thousands of dictionaries (every link annotation
      // has the same few): one shared name object per key value.
      TPDFObject* key = P + 1 < N && U(P) == '/' && !NestingCut ? ParseName(true) : Parse();
      Skip();
      TPDFObject* value = Parse();
      if (!key || !value || !key->IsName()) break;
      auto* name = static_cast<TPDFName*>(key);
      // A repeated key replaces the earlier entry (key and value) in place.
      std::int32_t found = -1;
      if (dict->Entries.size() > kDictIndexThreshold) {
        if (index.empty())
          for (std::size_t i = 0; i < dict->Entries.size(); ++i)
            index.emplace(dict->Entries[i].Key->Name(), i);
        auto it = index.find(name->Name());
        if (it != index.end()) found = static_cast<std::int32_t>(it->second);
      } else {
        found = dict->FindIndexByKeyName(name->Name());
      }
      if (found >= 0) {
        auto& entry = dict->Entries[static_cast<std::size_t>(found)];
        if (!index.empty()) {
          index.erase(entry.Key->Name());
          index.emplace(name->Name(), static_cast<std::size_t>(found));
        }
        entry = {name, value};
      } else {
        if (!index.empty()) index.emplace(name->Name(), dict->Entries.size());
        dict->Entries.push_back({name, value});
      }
    }
    if (P + 1 < N && U(P) == '>' && U(P + 1) == '>') P += 2;
    --Depth;
    return dict;
  }

  TPDFObject* ParseArray() {
    P += 1;
    ++Depth;
    TPDFArray* array = S.NewArray();
    for (;;) {
      Skip();
      TPDFObject* item = Parse();
      if (!item) break;
      if (array->Items.empty() && item->IsIndRef()) ReserveForReferences(array);
      array->Items.push_back(item);
    }
    if (P < N && U(P) == ']') ++P;
    --Depth;
    return array;
  }

  // Big Kids/Annots/Contents arrays: one reservation for every "R" up to the
  // closing bracket, looking a bounded distance ahead.
  void ReserveForReferences(TPDFArray* array) {
    std::size_t window = std::min(N - P, kpl_limits::kArrayReserveScanBytes);
    const char* start = T.data() + P;
    const void* close = std::memchr(start, ']', window);
    std::size_t span =
        close ? static_cast<std::size_t>(static_cast<const char*>(close) - start) : window;
    auto count = static_cast<std::size_t>(std::count(start, start + span, 'R'));
    array->Items.reserve(std::min(count, kpl_limits::kMaxArrayReserveSlots) + 1);
  }

  TPDFObject* ParseNumberOrRef() {
    std::size_t start = P;
    std::size_t i = P;
    bool dot = U(i) == '.';
    bool exponent = false;
    ++i;
    while (i < N) {
      auto c = U(i);
      if (IsDigit(c)) {
        ++i;
      } else if (c == '.' && !dot) {
        dot = true;
        ++i;
      } else if (c == 'E') {
        exponent = true;
        ++i;
      } else {
        break;
      }
    }
    double value;
    if (exponent) {
      // With an exponent the text is taken again over digits, ".", "-" and
      // "E" (no "+", no lower-case "e").
      i = start + 1;
      while (i < N && (IsDigit(U(i)) || U(i) == '.' || U(i) == '-' || U(i) == 'E')) ++i;
      std::string_view text = T.substr(start, i - start);
      dot = text.find('.') != std::string_view::npos;
      std::size_t e = text.find('E');
      value = ReadDecimal(text.substr(0, e));
      std::int32_t power = ReadInt32(text.substr(e + 1));
      if (power != 0) value *= std::pow(10.0, power);
      // An exponent beyond the double range reads as 0 rather than infinity.
      if (!std::isfinite(value)) value = 0;
    } else {
      value = NumberValue(T.substr(start, i - start));
    }
    P = i;
    if (!dot) {
      // "num gen R": a second integer and the R keyword make a reference.
      Skip();
      if (P < N && IsDigit(U(P))) {
        std::size_t j = P;
        bool dot2 = false;
        while (j < N && (IsDigit(U(j)) || (U(j) == '.' && !dot2))) {
          if (U(j) == '.') dot2 = true;
          ++j;
        }
        double gen = NumberValue(T.substr(P, j - P));
        P = j;
        Skip();
        if (P < N && U(P) == 'R') {
          ++P;
          return S.NewIndirectRef(TruncToInt32(value), TruncToInt32(gen));
        }
      }
      P = i;
    }
    return S.NewNumeric(value);
  }

  TPDFObject* ParseLiteral() {
    std::size_t i = P + 1;
    int depth = 1;
    while (i < N) {
      auto c = U(i);
      // An escaped parenthesis or backslash does not count; the check is
      // skipped for a backslash in the last two bytes of the text.
      if (c == '\\' && i + 2 < N && (U(i + 1) == '(' || U(i + 1) == ')' || U(i + 1) == '\\')) {
        i += 2;
        continue;
      }
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) break;
      }
      ++i;
    }
    if (depth != 0) return nullptr;  // unterminated: no object
    std::string bytes = DecodeLiteralBody(T.substr(P + 1, i - P - 1));
    P = i + 1;
    return S.NewString(bytes, smLiteral);
  }

  TPDFObject* ParseHex() {
    std::size_t close = T.find('>', P + 1);
    std::size_t end = close == std::string_view::npos ? N : close;
    std::string digits;
    digits.reserve(end - P);
    for (std::size_t i = P + 1; i < end; ++i) {
      int v = HexValue(U(i));
      if (v >= 0) digits.push_back(static_cast<char>(v));
    }
    if (digits.size() % 2) digits.push_back(0);
    std::string bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2)
      bytes.push_back(static_cast<char>(digits[i] << 4 | digits[i + 1]));
    P = close == std::string_view::npos ? N : close + 1;
    return S.NewString(bytes, smHex);
  }

  TPDFObject* ParseName(bool Shared = false) {
    std::size_t i = P + 1;
    while (i < N && !IsWhite(U(i)) && !IsDelimiter(U(i))) ++i;
    std::string_view raw = T.substr(P + 1, i - P - 1);
    if (Shared && raw.find('#') == std::string_view::npos) {
      P = i;
      return S.SharedName(raw);
    }
    std::string name;
    name.reserve(raw.size());
    for (std::size_t k = 0; k < raw.size(); ++k) {
      if (raw[k] == '#' && k + 2 < raw.size()) {
        int hi = HexValue(static_cast<std::uint8_t>(raw[k + 1]));
        int lo = HexValue(static_cast<std::uint8_t>(raw[k + 2]));
        if (hi >= 0 && lo >= 0) {
          name.push_back(static_cast<char>(hi << 4 | lo));
          k += 2;
          continue;
        }
      }
      name.push_back(raw[k]);
    }
    P = i;
    return Shared ? S.SharedName(name) : S.NewName(name);
  }

  TPDFStructure& S;
  std::string_view T;
  std::size_t N;
  std::size_t P;
  int Depth = 0;
  bool NestingCut = false;
};

}  // namespace

TPDFObject* TPDFStructure::DecodeWithLength(std::string_view Source, std::int64_t& ObjectLength,
                                            std::int64_t StartPos) {
  ObjectLength = 0;
  if (Source.empty() || StartPos < 1 || static_cast<std::uint64_t>(StartPos) > Source.size())
    return NewNull();
  try {
    std::size_t start = static_cast<std::size_t>(StartPos - 1);
    TObjectParser parser(*this, Source, start);
    parser.Skip();
    TPDFObject* result = parser.Parse();
    if (!result) return NewNull();
    ObjectLength = static_cast<std::int64_t>(parser.Position() - start);
    return result;
  } catch (const EKPLError&) {
  } catch (const std::bad_alloc&) {
  }
  ObjectLength = 0;
  return NewNull();
}

TPDFObject* TPDFStructure::Decode(std::string_view Source) {
  std::int64_t ignored = 0;
  return DecodeWithLength(Source, ignored, 1);
}

std::string TPDFStructure::DecodeString(std::string_view Source) {
  std::string out;
  if (Source.size() < 2) return out;
  std::string_view s = Source.substr(1, Source.size() - 2);
  out.reserve(s.size());
  std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i + 1 >= n) break;  // a lone trailing backslash is dropped
    char d = s[i + 1];
    switch (d) {
      case 'b':
        out.push_back('\b');
        ++i;
        continue;
      case 't':
        out.push_back('\t');
        ++i;
        continue;
      case 'n':
        out.push_back('\n');
        ++i;
        continue;
      case 'f':
        out.push_back('\f');
        ++i;
        continue;
      case 'r':
        out.push_back('\r');
        ++i;
        continue;
      case '(':
      case ')':
      case '\\':
        out.push_back(d);
        ++i;
        continue;
      case '\r':
        ++i;
        if (i + 1 < n && s[i + 1] == '\n') ++i;
        continue;
      case '\n':
        ++i;
        continue;
      default:
        break;
    }
    if (d >= '0' && d <= '7') {
      i = AppendOctalEscape(s, i + 1, out);
      continue;
    }
    // No octal digit: the backslash alone is dropped, the byte is read
    // normally on the next round.
  }
  return out;
}

std::string TPDFStructure::DecodeHex(std::string_view Source) {
  std::string out;
  if (Source.empty() || Source.front() != '<' || Source.back() != '>' || Source.size() < 2)
    return out;
  std::string kept;
  kept.reserve(Source.size());
  for (std::size_t i = 1; i + 1 < Source.size(); ++i) {
    char c = Source[i];
    if (c >= 'a' && c <= 'z')
      kept.push_back(static_cast<char>(c - 'a' + 'A'));
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      kept.push_back(c);
  }
  if (kept.size() % 2) kept.push_back('0');
  out.reserve(kept.size() / 2);
  for (std::size_t i = 0; i < kept.size(); i += 2) {
    int hi = HexValue(static_cast<std::uint8_t>(kept[i]));
    int lo = HexValue(static_cast<std::uint8_t>(kept[i + 1]));
    // A pair that is not hexadecimal (letters beyond F) gives the byte 0.
    out.push_back(hi < 0 || lo < 0 ? '\0' : static_cast<char>(hi << 4 | lo));
  }
  return out;
}
