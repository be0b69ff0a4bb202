// The lexing core every PDF text reader shares: the object parser, the
// content tokenizer, the CMap tokenizer and the object-stream index. It holds
// the byte classes, white space and comments, regular tokens, numbers, names
// with #xx escapes, literal strings with their escapes and nesting, and hex
// strings. The pieces are inline and walk a string_view by 0-based position;
// none of them allocates except the decoders that return bytes.
//
// The readers differ on purpose in a few rules (which bytes end a token, how
// a string's end is found and its escapes read, how hex junk and numbers
// read). Each difference is a field of TKPLLexRules, and the rules of every
// reader stand together at the end of this header.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "CorvidPDFLibraryCommon.h"

namespace kpl_lex {

// ---------------------------------------------------------------------------
// Byte classes: one 256-entry table, one load per byte.

enum : std::uint8_t {
  kWhite = 1,           // the six white-space bytes
  kDelimiter = 2,       // % ( ) / < > [ ] { of the object syntax; "}" is none
  kContentEnd = 4,      // besides white space, ends a content token: ( / < [ ] %
  kCMapEnd = 8,         // besides white space, ends a CMap token: % [ ]
  kStringSpecial = 16,  // ( ) and backslash: what a literal string's scan stops at
  kDigit = 32,
  kHexDigit = 64,
  kLineEnd = 128,  // LF and CR: where a comment ends
};

constexpr std::array<std::uint8_t, 256> MakeByteClasses() {
  std::array<std::uint8_t, 256> c{};
  for (int b = 0; b < 256; ++b)
    if (kpl_chars::IsWhite(static_cast<unsigned char>(b))) c[b] |= kWhite;
  for (unsigned char b : {'%', '(', ')', '/', '<', '>', '[', ']', '{'}) c[b] |= kDelimiter;
  for (unsigned char b : {'(', '/', '<', '[', ']', '%'}) c[b] |= kContentEnd;
  for (unsigned char b : {'%', '[', ']'}) c[b] |= kCMapEnd;
  for (unsigned char b : {'(', ')', '\\'}) c[b] |= kStringSpecial;
  for (int b = 0; b < 256; ++b) {
    if (kpl_chars::IsDigit(static_cast<unsigned char>(b))) c[b] |= kDigit;
    if (kpl_chars::HexValue(static_cast<unsigned char>(b)) >= 0) c[b] |= kHexDigit;
  }
  c['\n'] |= kLineEnd;
  c['\r'] |= kLineEnd;
  return c;
}
inline constexpr std::array<std::uint8_t, 256> kByteClass = MakeByteClasses();

inline std::uint8_t ClassOf(char b) { return kByteClass[static_cast<unsigned char>(b)]; }
inline bool Is(char b, std::uint8_t Classes) { return (ClassOf(b) & Classes) != 0; }

// ---------------------------------------------------------------------------
// The rules in which the readers differ.

// How a literal string's closing parenthesis is found.
enum class TEscapeScan : std::uint8_t {
  // A backslash makes the next byte, whatever it is, count for nothing.
  kAnyByte,
  // Only \( \) and \\ are passed over, and not when the backslash is one of
  // the text's last two bytes.
  kParensAndBackslash,
};

// How bytes that are no hexadecimal digit read inside a hex string.
enum class THexJunk : std::uint8_t {
  kDropped,   // every byte that is no hex digit is left out
  kZeroPair,  // letters and digits are kept; a pair that is not hex is byte 0
  kNoNumber,  // the token is no number at all
};

// How a dictionary opened by "<<" ends when it is read as one token.
enum class TDictToken : std::uint8_t {
  kParsed,               // no token: the object parser reads it entry by entry
  kFirstDoubleClose,     // through the first ">>"; nested dictionaries unbalanced
  kByteAfterFirstClose,  // through the byte after the first ">"
};

// How a number text turns into a value.
enum class TNumberForm : std::uint8_t {
  // Digits, one ".", "E" exponent (no "+", no "e"); the decimal part is read
  // exactly (correctly rounded), and short integers take a 32-bit path.
  kObject,
  // Spaces, any run of "-", digits, "." and digits, taken digit by digit;
  // the rest of the operand is ignored ("1.5e3" is 1.5, "+5" is 0).
  kContentOperand,
  // A whole token of an optional sign and digits within 32 bits; anything
  // else is no number.
  kWholeInteger,
};

struct TKPLLexRules {
  std::string_view Reader;
  std::uint8_t TokenEnd;             // classes besides white space that end a regular token
  bool TokenNeedsEnd;                // a regular token the text's end cuts off is no token
  bool LiteralStrings;               // "(" opens a literal string
  TEscapeScan EscapeScan;            // how the string's end is found
  bool UnclosedStringToEnd;          // an unclosed string runs to the end (else: no token)
  bool UnknownEscapeKeepsBackslash;  // "\q" reads as "\q" (else as "q")
  bool TrailingBackslashKept;        // a backslash that is the last byte stays
  bool RawCRReadsAsLF;               // CR and CR LF outside escapes read as LF
  bool UnclosedHexToEnd;             // an unclosed "<" runs to the end (else: no token)
  THexJunk HexJunk;
  TDictToken Dict;
  TNumberForm Number;
};

// ---------------------------------------------------------------------------
// White space, comments, regular tokens.

// Position of the first byte from Pos that is neither white space nor in a
// comment ("%" up to, not over, the next LF or CR).
inline std::size_t SkipWhiteAndComments(std::string_view T, std::size_t Pos) {
  const std::size_t n = T.size();
  while (Pos < n) {
    const char c = T[Pos];
    if (Is(c, kWhite)) {
      ++Pos;
    } else if (c == '%') {
      while (Pos < n && !Is(T[Pos], kLineEnd)) ++Pos;
    } else {
      break;
    }
  }
  return Pos;
}

// End of a regular token whose bytes from From on are checked: the first
// white-space byte or byte of the classes Ends, or the end of T.
inline std::size_t RegularEnd(std::string_view T, std::size_t From, std::uint8_t Ends) {
  const std::uint8_t stop = kWhite | Ends;
  while (From < T.size() && !Is(T[From], stop)) ++From;
  return From;
}

// ---------------------------------------------------------------------------
// Literal strings.

// Position of the ")" that closes the literal string opened at Open, or npos
// when the text ends first.
template <TEscapeScan Scan>
std::size_t LiteralClose(std::string_view T, std::size_t Open) {
  const std::size_t n = T.size();
  const char* s = T.data();
  int depth = 1;
  std::size_t i = Open + 1;
  while (i < n) {
    while (i < n && !Is(s[i], kStringSpecial)) ++i;
    if (i >= n) break;
    const char b = s[i];
    if (b == '\\') {
      if constexpr (Scan == TEscapeScan::kAnyByte) {
        i += i + 1 < n ? 2 : 1;
      } else {
        const char d = i + 2 < n ? s[i + 1] : '\0';
        i += d == '(' || d == ')' || d == '\\' ? 2 : 1;
      }
      continue;
    }
    if (b == '(') {
      ++depth;
    } else if (--depth == 0) {
      return i;
    }
    ++i;
  }
  return std::string_view::npos;
}

inline std::size_t LiteralClose(std::string_view T, std::size_t Open, const TKPLLexRules& R) {
  return R.EscapeScan == TEscapeScan::kAnyByte
             ? LiteralClose<TEscapeScan::kAnyByte>(T, Open)
             : LiteralClose<TEscapeScan::kParensAndBackslash>(T, Open);
}

// Where a string-like token opened at Open lies.
struct TKPLSpan {
  bool Found = false;     // there is a token (a string) at all
  std::size_t End = 0;    // position after it
  std::string_view Body;  // the bytes between its delimiters
};

// A literal string opened by the "(" at Open.
inline TKPLSpan LiteralSpan(std::string_view T, std::size_t Open, const TKPLLexRules& R) {
  const std::size_t close = LiteralClose(T, Open, R);
  if (close != std::string_view::npos)
    return {true, close + 1, T.substr(Open + 1, close - Open - 1)};
  if (!R.UnclosedStringToEnd) return {};
  return {true, T.size(), T.substr(Open + 1)};
}

// A hex string opened by the "<" at Open: up to the next ">".
inline TKPLSpan HexSpan(std::string_view T, std::size_t Open, const TKPLLexRules& R) {
  const std::size_t close = T.find('>', Open + 1);
  if (close != std::string_view::npos)
    return {true, close + 1, T.substr(Open + 1, close - Open - 1)};
  if (!R.UnclosedHexToEnd) return {};
  return {true, T.size(), T.substr(Open + 1)};
}

// A dictionary opened by the "<<" at Open, read as one token (not by the
// object parser, which reads dictionaries entry by entry). Body is the whole
// token.
inline TKPLSpan DictTokenSpan(std::string_view T, std::size_t Open, const TKPLLexRules& R) {
  std::size_t end = T.size();
  if (R.Dict == TDictToken::kFirstDoubleClose) {
    const std::size_t close = T.find(">>", Open + 2);
    if (close != std::string_view::npos) end = close + 2;
  } else {
    const std::size_t close = T.find('>', Open + 2);
    if (close == std::string_view::npos) return {};
    end = std::min(close + 1, T.size() - 1) + 1;
  }
  return {true, end, T.substr(Open, end - Open)};
}

// Up to three octal digits from From give one byte (bits beyond 8 dropped);
// returns the position of the last digit read.
inline std::size_t AppendOctalEscape(std::string_view S, std::size_t From, std::string& Out) {
  unsigned v = 0;
  std::size_t k = From;
  for (int count = 0; count < 3 && k < S.size() && S[k] >= '0' && S[k] <= '7'; ++count, ++k)
    v = v * 8 + static_cast<unsigned>(S[k] - '0');
  Out.push_back(static_cast<char>(v & 0xFF));
  return k - 1;
}

// The bytes of a literal string's body (the text between its parentheses):
// \n \r \t \b \f, \( \) \\, one to three octal digits, a backslash before LF,
// CR or CR LF continues the line. The rules decide an unknown escape, a
// trailing backslash and raw line ends.
inline std::string DecodeLiteralBody(std::string_view S, const TKPLLexRules& R) {
  std::string out;
  out.reserve(S.size());
  const std::size_t n = S.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = S[i];
    if (c == '\r' && R.RawCRReadsAsLF) {
      out.push_back('\n');
      if (i + 1 < n && S[i + 1] == '\n') ++i;
      continue;
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i + 1 >= n) {
      if (R.TrailingBackslashKept) out.push_back(c);
      break;
    }
    const char d = S[i + 1];
    char escaped = 0;
    switch (d) {
      case 'n':
        escaped = '\n';
        break;
      case 'r':
        escaped = '\r';
        break;
      case 't':
        escaped = '\t';
        break;
      case 'b':
        escaped = '\b';
        break;
      case 'f':
        escaped = '\f';
        break;
      case '(':
      case ')':
      case '\\':
        escaped = d;
        break;
      case '\n':  // line continuation
        ++i;
        continue;
      case '\r':
        ++i;
        if (i + 1 < n && S[i + 1] == '\n') ++i;
        continue;
      default:
        break;
    }
    if (escaped != 0) {
      out.push_back(escaped);
      ++i;
    } else if (d >= '0' && d <= '7') {
      i = AppendOctalEscape(S, i + 1, out);
    } else if (R.UnknownEscapeKeepsBackslash) {
      out.push_back(c);
      out.push_back(d);
      ++i;
    }
    // Otherwise the backslash alone is dropped; the byte is read normally
    // on the next round.
  }
  return out;
}

// ---------------------------------------------------------------------------
// Hex strings and hex numbers.

inline int HexValue(char c) { return kpl_chars::HexValue(static_cast<unsigned char>(c)); }

// The bytes a hex string's digits give (the text between "<" and ">"); an
// odd count of digits gets a 0 appended.
inline std::string DecodeHexBody(std::string_view S, THexJunk Junk) {
  std::string out;
  out.reserve(S.size() / 2 + 1);
  int high = -1;  // first digit of an open pair
  for (const char c : S) {
    int v;
    if (Junk == THexJunk::kDropped) {
      if (!Is(c, kHexDigit)) continue;
      v = HexValue(c);
    } else {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (!letter && !Is(c, kDigit)) continue;
      v = HexValue(c);  // -1 for letters beyond F
    }
    if (high == -1) {
      high = v < 0 ? -2 : v;
      continue;
    }
    out.push_back(high < 0 || v < 0 ? '\0' : static_cast<char>(high << 4 | v));
    high = -1;
  }
  if (high != -1) out.push_back(high < 0 ? '\0' : static_cast<char>(high << 4));
  return out;
}

// Digits read as one unsigned hexadecimal number: false when one is no hex
// digit. Bits beyond 64 are dropped; callers bound the digit count.
inline bool ReadHexNumber(std::string_view Digits, std::uint64_t& Value) {
  std::uint64_t v = 0;
  for (const char c : Digits) {
    const int d = HexValue(c);
    if (d < 0) return false;
    v = v << 4 | static_cast<std::uint64_t>(d);
  }
  Value = v;
  return true;
}

// ---------------------------------------------------------------------------
// Names.

// A name's bytes with each "#" and two hex digits (either case) replaced by
// the byte they give; a "#" without two hex digits stays.
inline std::string DecodeNameEscapes(std::string_view Raw) {
  std::string name;
  name.reserve(Raw.size());
  for (std::size_t k = 0; k < Raw.size(); ++k) {
    if (Raw[k] == '#' && k + 2 < Raw.size()) {
      const int hi = HexValue(Raw[k + 1]);
      const int lo = HexValue(Raw[k + 2]);
      if (hi >= 0 && lo >= 0) {
        name.push_back(static_cast<char>(hi << 4 | lo));
        k += 2;
        continue;
      }
    }
    name.push_back(Raw[k]);
  }
  return name;
}

// ---------------------------------------------------------------------------
// Numbers.

// The parts of a decimal text: leading spaces, any run of "-", integer
// digits, then "." and fraction digits; the rest is not looked at.
struct TKPLDecimalParts {
  bool Negative = false;
  std::string_view Integer;
  std::string_view Fraction;
};

inline TKPLDecimalParts ScanDecimal(std::string_view T) {
  TKPLDecimalParts p;
  std::size_t i = 0;
  const std::size_t n = T.size();
  while (i < n && T[i] == ' ') ++i;
  while (i < n && T[i] == '-') {
    p.Negative = true;
    ++i;
  }
  const std::size_t intStart = i;
  while (i < n && Is(T[i], kDigit)) ++i;
  p.Integer = T.substr(intStart, i - intStart);
  if (i < n && T[i] == '.') {
    const std::size_t fracStart = ++i;
    while (i < n && Is(T[i], kDigit)) ++i;
    p.Fraction = T.substr(fracStart, i - fracStart);
  }
  return p;
}

// The value correctly rounded; 0 when it is beyond the double range.
inline double ExactDecimal(const TKPLDecimalParts& P) {
  std::string clean(P.Integer.empty() ? std::string_view("0") : P.Integer);
  if (!P.Fraction.empty()) {
    clean.push_back('.');
    clean.append(P.Fraction);
  }
  double value = 0;
  const auto res = std::from_chars(clean.data(), clean.data() + clean.size(), value);
  if (res.ec != std::errc() || !std::isfinite(value)) value = 0;
  return P.Negative ? -value : value;
}

// The value taken digit by digit, as content operands have always been read
// (the last bit may differ from ExactDecimal). Integer digits beyond what a
// double holds add nothing but an overflow to infinity; the value stays
// finite.
inline double AccumulatedDecimal(const TKPLDecimalParts& P) {
  constexpr double kLargest = 1e300;
  double value = 0;
  for (const char c : P.Integer)
    if (value < kLargest) value = value * 10 + (c - '0');
  double scale = 0.1;
  for (const char c : P.Fraction) {
    value += (c - '0') * scale;
    scale *= 0.1;
  }
  return P.Negative ? -value : value;
}

// The whole text as a signed 32-bit integer: an optional "-" (and "+" when
// AllowPlus) and digits. False for anything else or a value out of range.
inline bool ReadWholeInt32(std::string_view T, bool AllowPlus, std::int32_t& Value) {
  if (AllowPlus && T.size() > 1 && T[0] == '+' && T[1] != '-') T.remove_prefix(1);
  std::int32_t v = 0;
  const char* last = T.data() + T.size();
  const auto res = std::from_chars(T.data(), last, v);
  if (res.ec != std::errc() || res.ptr != last) return false;
  Value = v;
  return true;
}

// Where a number of the object syntax ends: from Start (a "-", "." or
// digit), digits, at most one ".", and "E"; after an "E" the text is taken
// again over digits, ".", "-" and "E".
struct TKPLNumberSpan {
  std::size_t End = 0;
  bool Dot = false;
  bool Exponent = false;
};

inline TKPLNumberSpan ScanObjectNumber(std::string_view T, std::size_t Start) {
  TKPLNumberSpan s;
  const std::size_t n = T.size();
  std::size_t i = Start;
  s.Dot = T[i] == '.';
  ++i;
  while (i < n) {
    const char c = T[i];
    if (Is(c, kDigit)) {
      ++i;
    } else if (c == '.' && !s.Dot) {
      s.Dot = true;
      ++i;
    } else if (c == 'E') {
      s.Exponent = true;
      ++i;
    } else {
      break;
    }
  }
  if (s.Exponent) {
    i = Start + 1;
    while (i < n && (Is(T[i], kDigit) || T[i] == '.' || T[i] == '-' || T[i] == 'E')) ++i;
    s.Dot = T.substr(Start, i - Start).find('.') != std::string_view::npos;
  }
  s.End = i;
  return s;
}

// Integer texts shorter than this take the 32-bit path; longer ones go
// through the decimal reader so that they cannot overflow.
inline constexpr std::size_t kFastIntegerBytes = 9;

// Value of an object-syntax number text (ScanObjectNumber's span).
inline double ObjectNumberValue(std::string_view T) {
  const std::size_t e = T.find('E');
  if (e != std::string_view::npos) {
    double value = ExactDecimal(ScanDecimal(T.substr(0, e)));
    std::int32_t power = 0;
    if (!ReadWholeInt32(T.substr(e + 1), false, power)) power = 0;
    if (power != 0) value *= std::pow(10.0, power);
    // An exponent beyond the double range reads as 0 rather than infinity.
    return std::isfinite(value) ? value : 0;
  }
  if (T.find('.') != std::string_view::npos || T.size() >= kFastIntegerBytes)
    return ExactDecimal(ScanDecimal(T));
  std::int32_t v = 0;
  return ReadWholeInt32(T, false, v) ? v : 0;
}

// "gen R" after the object number of a reference: from Pos (just after an
// integer), white space and comments, a second number (digits and at most
// one "."), white space and comments, and "R". The byte after "R" is not
// looked at.
struct TKPLReferenceTail {
  bool Found = false;
  std::size_t End = 0;  // position after the "R"
  std::string_view Generation;
};

inline TKPLReferenceTail ReferenceTail(std::string_view T, std::size_t Pos) {
  const std::size_t n = T.size();
  std::size_t i = SkipWhiteAndComments(T, Pos);
  if (i >= n || !Is(T[i], kDigit)) return {};
  const std::size_t genStart = i;
  bool dot = false;
  while (i < n && (Is(T[i], kDigit) || (T[i] == '.' && !dot))) {
    if (T[i] == '.') dot = true;
    ++i;
  }
  const std::string_view generation = T.substr(genStart, i - genStart);
  i = SkipWhiteAndComments(T, i);
  if (i >= n || T[i] != 'R') return {};
  return {true, i + 1, generation};
}

// An operand of a content stream read as a number.
inline double ContentOperandValue(std::string_view T) { return AccumulatedDecimal(ScanDecimal(T)); }

// A number text read in one of the forms; false when that form finds
// no number in it (only whole integers can refuse).
inline bool ReadNumber(std::string_view T, TNumberForm Form, double& Value) {
  switch (Form) {
    case TNumberForm::kObject:
      Value = ObjectNumberValue(T);
      return true;
    case TNumberForm::kContentOperand:
      Value = ContentOperandValue(T);
      return true;
    case TNumberForm::kWholeInteger:
      break;
  }
  std::int32_t v = 0;
  if (!ReadWholeInt32(T, true, v)) return false;
  Value = v;
  return true;
}

// ---------------------------------------------------------------------------
// The readers' rules, side by side.

// The object parser (Decode, DecodeWithLength) and the object-stream index.
inline constexpr TKPLLexRules kObjectRules{
    .Reader = "object",
    .TokenEnd = kDelimiter,
    .TokenNeedsEnd = false,
    .LiteralStrings = true,
    .EscapeScan = TEscapeScan::kParensAndBackslash,
    .UnclosedStringToEnd = false,
    .UnknownEscapeKeepsBackslash = true,
    .TrailingBackslashKept = true,
    .RawCRReadsAsLF = true,
    .UnclosedHexToEnd = true,
    .HexJunk = THexJunk::kDropped,
    .Dict = TDictToken::kParsed,
    .Number = TNumberForm::kObject,
};

// The content tokenizer and the operand readers of the interpreter
// (DecodeString, DecodeHex, numbers popped by operators). ")", ">", "{",
// "}" and "'" do not end a token: "Tj)" is one token, as content writers
// expect.
inline constexpr TKPLLexRules kContentRules{
    .Reader = "content",
    .TokenEnd = kContentEnd,
    .TokenNeedsEnd = false,
    .LiteralStrings = true,
    .EscapeScan = TEscapeScan::kAnyByte,
    .UnclosedStringToEnd = true,
    .UnknownEscapeKeepsBackslash = false,
    .TrailingBackslashKept = false,
    .RawCRReadsAsLF = false,
    .UnclosedHexToEnd = true,
    .HexJunk = THexJunk::kZeroPair,
    .Dict = TDictToken::kFirstDoubleClose,
    .Number = TNumberForm::kContentOperand,
};

// The CMap tokenizer: PostScript CMap files and ToUnicode streams. "(" is an
// ordinary byte; a token needs a byte after it; an unclosed "<" ends the
// text.
inline constexpr TKPLLexRules kCMapRules{
    .Reader = "cmap",
    .TokenEnd = kCMapEnd,
    .TokenNeedsEnd = true,
    .LiteralStrings = false,
    .EscapeScan = TEscapeScan::kAnyByte,
    .UnclosedStringToEnd = false,
    .UnknownEscapeKeepsBackslash = false,
    .TrailingBackslashKept = false,
    .RawCRReadsAsLF = false,
    .UnclosedHexToEnd = false,
    .HexJunk = THexJunk::kNoNumber,
    .Dict = TDictToken::kByteAfterFirstClose,
    .Number = TNumberForm::kWholeInteger,
};

}  // namespace kpl_lex
