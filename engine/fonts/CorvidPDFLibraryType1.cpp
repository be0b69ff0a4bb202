#include "fonts/CorvidPDFLibraryType1.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "CorvidPDFLibraryCommon.h"

namespace {

using kpl_chars::HexValue;
using kpl_chars::IsWhite;

// PFB segment framing: 0x80, a type byte, a 32-bit little-endian length.
constexpr unsigned char kPfbMarker = 0x80;
constexpr unsigned char kPfbAscii = 1;
constexpr unsigned char kPfbBinary = 2;
constexpr unsigned char kPfbEof = 3;
constexpr std::size_t kPfbHeaderSize = 6;

// eexec encryption (Type 1 font format, section 7): key and constants; the
// first four plain bytes are random.
constexpr std::uint16_t kEexecKey = 55665;
constexpr std::uint16_t kEexecC1 = 52845;
constexpr std::uint16_t kEexecC2 = 22719;
constexpr std::size_t kEexecLeadBytes = 4;

bool IsDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

// The clear-text part and the encrypted part of a program.
struct TType1Parts {
  std::string ClearText;
  std::string Encrypted;
};

// PFB framing: the ASCII segments make the clear text (up to the first
// binary segment), the binary segments the encrypted part.
bool SplitPfb(std::string_view Data, TType1Parts& Parts) {
  std::size_t pos = 0;
  bool sawBinary = false;
  while (pos < Data.size()) {
    if (Data.size() - pos < 2 || static_cast<unsigned char>(Data[pos]) != kPfbMarker) return false;
    unsigned char type = static_cast<unsigned char>(Data[pos + 1]);
    if (type == kPfbEof) break;
    if (Data.size() - pos < kPfbHeaderSize) return false;
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i)
      length = length << 8 | static_cast<unsigned char>(Data[pos + 2 + i]);
    pos += kPfbHeaderSize;
    if (length > Data.size() - pos) return false;
    std::string_view body = Data.substr(pos, length);
    if (type == kPfbAscii) {
      // Trailing zeros and cleartomark after the binary part are not clear text.
      if (!sawBinary) Parts.ClearText.append(body);
    } else if (type == kPfbBinary) {
      sawBinary = true;
      Parts.Encrypted.append(body);
    } else {
      return false;
    }
    pos += length;
  }
  return true;
}

// Plain framing: clear text up to and including the "eexec" token, then the
// encrypted part (binary or hexadecimal) after white space.
bool SplitPlain(std::string_view Data, TType1Parts& Parts) {
  std::size_t at = Data.find("eexec");
  if (at == std::string_view::npos) return false;
  std::size_t end = at + 5;
  Parts.ClearText.assign(Data.substr(0, end));
  while (end < Data.size() &&
         (Data[end] == ' ' || Data[end] == '\t' || Data[end] == '\r' || Data[end] == '\n'))
    ++end;
  Parts.Encrypted.assign(Data.substr(end));
  return true;
}

// The key that opens the private dictionary in the decrypted part.
constexpr std::string_view kPrivateKey = "/Private";
// Bytes decrypted between two searches for the key: the private dictionary
// opens a few dozen bytes in, so a program's glyph procedures (most of its
// bytes) are never decrypted.
constexpr std::size_t kEexecSearchBlock = 512;

// Decrypts the eexec part (hexadecimal form when its first four bytes are hex
// digits) until it shows a Type 1 private dictionary; false when the whole
// part holds none.
bool EncryptedPartDecodes(std::string_view Encrypted) {
  if (Encrypted.size() < kEexecLeadBytes) return false;
  const bool hex = std::all_of(Encrypted.begin(), Encrypted.begin() + kEexecLeadBytes,
                               [](char c) { return HexValue(c) >= 0; });
  std::size_t at = 0;  // next byte of Encrypted
  // The next cipher byte; false at the end of the part (for the hexadecimal
  // form: at its first byte that is neither a digit nor white space).
  auto nextCipher = [&](unsigned char& Byte) {
    if (!hex) {
      if (at >= Encrypted.size()) return false;
      Byte = static_cast<unsigned char>(Encrypted[at++]);
      return true;
    }
    int high = -1;
    while (at < Encrypted.size()) {
      const char c = Encrypted[at++];
      const int v = HexValue(c);
      if (v < 0) {
        if (IsWhite(c)) continue;
        at = Encrypted.size();  // end of the hexadecimal part
        return false;
      }
      if (high < 0) {
        high = v;
      } else {
        Byte = static_cast<unsigned char>(high << 4 | v);
        return true;
      }
    }
    return false;
  };

  std::string plain;
  std::uint16_t r = kEexecKey;
  std::size_t searchFrom = kEexecLeadBytes;  // no key starts before this
  unsigned char byte = 0;
  bool more = true;
  while (more) {
    const std::size_t blockEnd = plain.size() + kEexecSearchBlock;
    while (plain.size() < blockEnd && (more = nextCipher(byte))) {
      plain.push_back(static_cast<char>(byte ^ (r >> 8)));
      r = static_cast<std::uint16_t>((std::uint32_t{byte} + r) * kEexecC1 + kEexecC2);
    }
    if (plain.size() > searchFrom && plain.find(kPrivateKey, searchFrom) != std::string::npos)
      return true;
    // A key cut by the block's end is found in the next search.
    if (plain.size() >= kPrivateKey.size())
      searchFrom = std::max(searchFrom, plain.size() - kPrivateKey.size() + 1);
  }
  return false;
}

// A minimal PostScript tokenizer over the clear text: names (with their
// slash), numbers and executable words; strings, comments and procedure
// braces are returned as single-character or skipped tokens.
class TClearTextTokens {
 public:
  explicit TClearTextTokens(std::string_view Text) : FText(Text) {}

  // Next token, or false at the end. Every call consumes at least one byte.
  bool Next(std::string_view& Token) {
    while (FPos < FText.size()) {
      char c = FText[FPos];
      if (IsWhite(c)) {
        ++FPos;
      } else if (c == '%') {
        while (FPos < FText.size() && FText[FPos] != '\r' && FText[FPos] != '\n') ++FPos;
      } else if (c == '(') {
        SkipString();
        Token = "()";
        return true;
      } else if (c == '/') {
        std::size_t start = FPos++;
        while (FPos < FText.size() && !IsWhite(FText[FPos]) && !IsDelimiter(FText[FPos])) ++FPos;
        Token = FText.substr(start, FPos - start);
        return true;
      } else if (IsDelimiter(c)) {
        Token = FText.substr(FPos++, 1);
        return true;
      } else {
        std::size_t start = FPos;
        while (FPos < FText.size() && !IsWhite(FText[FPos]) && !IsDelimiter(FText[FPos])) ++FPos;
        Token = FText.substr(start, FPos - start);
        return true;
      }
    }
    return false;
  }

 private:
  // A literal string with balanced parentheses and backslash escapes.
  void SkipString() {
    int depth = 0;
    while (FPos < FText.size()) {
      char c = FText[FPos++];
      if (c == '\\') {
        ++FPos;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) return;
      }
    }
  }

  std::string_view FText;
  std::size_t FPos = 0;
};

// A decimal integer token; values beyond 0..255 come back as -1.
int CodeToken(std::string_view Token) {
  if (Token.empty() || Token.size() > 3) return -1;
  int value = 0;
  for (char c : Token) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value <= 255 ? value : -1;
}

bool IsNameToken(std::string_view Token) { return Token.size() >= 2 && Token[0] == '/'; }

// Reads /FontName and the /Encoding definition of the clear text.
void ReadClearText(std::string_view Text, TPDFCharsetNames& Names, std::string& FontName) {
  TClearTextTokens tokens(Text);
  std::string_view token;
  bool inEncoding = false;
  bool encodingDone = false;
  std::string_view prev[3];  // the three tokens before the current one
  while (tokens.Next(token)) {
    if (!inEncoding) {
      if (prev[2] == "/FontName" && IsNameToken(token) && FontName.empty())
        FontName.assign(token.substr(1));
      if (!encodingDone && prev[2] == "/Encoding") {
        // "StandardEncoding" keeps the names; "256 array" starts an array
        // filled by "dup code /name put"; other encodings are not known here.
        if (!token.empty() && token[0] >= '0' && token[0] <= '9') inEncoding = true;
        encodingDone = true;
      }
    } else if (token == "put") {
      if (prev[0] == "dup" && IsNameToken(prev[2])) {
        int code = CodeToken(prev[1]);
        if (code >= 0) Names[code].assign(prev[2].substr(1));
      }
    } else if (token == "def") {
      inEncoding = false;
    }
    prev[0] = prev[1];
    prev[1] = prev[2];
    prev[2] = token;
  }
}

}  // namespace

TPDFType1Decoder::TPDFType1Decoder() { Reset(); }

void TPDFType1Decoder::Reset() {
  FEncoding = TPDFPackedNames();
  FLoaded = false;
  FIsCFF = false;
  FIsCIDKeyed = false;
  FFontName.clear();
}

bool TPDFType1Decoder::Type1PrefixDecides(std::string_view Prefix) {
  // PFB framing is checked to the end of the program.
  if (Prefix.empty() || static_cast<unsigned char>(Prefix[0]) == kPfbMarker) return false;
  TType1Parts parts;
  return SplitPlain(Prefix, parts) && EncryptedPartDecodes(parts.Encrypted);
}

bool TPDFType1Decoder::LoadFromType1(std::string_view Program) {
  Reset();
  TType1Parts parts;
  bool framed = !Program.empty() && static_cast<unsigned char>(Program[0]) == kPfbMarker;
  if (framed ? !SplitPfb(Program, parts) : !SplitPlain(Program, parts)) return false;
  if (!EncryptedPartDecodes(parts.Encrypted)) return false;
  TPDFCharsetNames names;
  FillEncodingNames(peStandard, names);
  ReadClearText(parts.ClearText, names, FFontName);
  FEncoding = TPDFPackedNames(names);
  FLoaded = true;
  return true;
}
