#include "content/CorvidPDFLibraryInlineImage.h"

#include <zlib.h>

#include <array>
#include <limits>

#include "CorvidPDFLibraryCommon.h"
#include "reading/CorvidPDFLibraryStructure.h"

using namespace kpl_limits;

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

bool IsWhite(char c) { return kpl_chars::IsWhite(static_cast<unsigned char>(c)); }

// White space around a candidate EI in the search: NUL is white space in
// PDF syntax but common in binary image data, and writers put a space or a
// line end before EI, so NUL does not count there.
bool IsSeparator(char c) { return c != '\0' && IsWhite(c); }

bool IsDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

// Full names of the abbreviated inline-image filter and colour-space names.
std::string ExpandFilter(const std::string& n) {
  if (n == "AHx") return "ASCIIHexDecode";
  if (n == "A85") return "ASCII85Decode";
  if (n == "LZW") return "LZWDecode";
  if (n == "Fl") return "FlateDecode";
  if (n == "RL") return "RunLengthDecode";
  if (n == "CCF") return "CCITTFaxDecode";
  if (n == "DCT") return "DCTDecode";
  return n;
}

std::string ExpandColorSpace(const std::string& n) {
  if (n == "G") return "DeviceGray";
  if (n == "RGB") return "DeviceRGB";
  if (n == "CMYK") return "DeviceCMYK";
  if (n == "I") return "Indexed";
  return n;
}

// Components per pixel of a colour-space name; 0 when unknown (a named
// resource, whose space the reader cannot see).
std::int64_t Components(const std::string& cs) {
  if (cs == "DeviceGray" || cs == "CalGray" || cs == "Indexed") return 1;
  if (cs == "DeviceRGB" || cs == "CalRGB" || cs == "Lab") return 3;
  if (cs == "DeviceCMYK") return 4;
  return 0;
}

class TReader {
 public:
  explicit TReader(std::string_view Content) : C(Content), N(Content.size()) {}

  void SkipWhite(std::size_t& p) const {
    while (p < N && IsWhite(C[p])) ++p;
  }

  // "EI" at p, followed by white space, a delimiter or the end.
  bool IsEI(std::size_t p) const {
    return p + 1 < N && C[p] == 'E' && C[p + 1] == 'I' &&
           (p + 2 == N || IsWhite(C[p + 2]) || IsDelimiter(C[p + 2]));
  }

  // The data ended at p: the EI may follow after white space. Sets the
  // result's end fields.
  bool EndsAt(std::size_t p, TKPLInlineImage& r) const {
    if (p > N) return false;
    std::size_t q = p;
    SkipWhite(q);
    if (!IsEI(q)) return false;
    r.DataEnd = p;
    r.EndPos = q + 2;
    r.Found = true;
    return true;
  }

  // Whether the bytes after an EI look like content-stream operators:
  // printable ASCII or white space up to kInlineImageLookAheadBytes, or up
  // to the ID of a next inline image, whose binary data may follow at once.
  bool LooksLikeOperators(std::size_t p) const {
    for (std::size_t i = p; i < N && i < p + kInlineImageLookAheadBytes; ++i) {
      if (i > p && IsSeparator(C[i - 1]) && C[i] == 'I' && i + 2 < N && C[i + 1] == 'D' &&
          IsSeparator(C[i + 2]))
        return true;
      unsigned char c = static_cast<unsigned char>(C[i]);
      if (!IsSeparator(C[i]) && (c < 0x20 || c > 0x7E)) return false;
    }
    return true;
  }

  // The first EI from p preceded and followed by white space (or the end)
  // and followed by operator-like bytes.
  bool SearchEI(std::size_t From, std::size_t DataStart, TKPLInlineImage& r) const {
    for (std::size_t q = From; q + 1 < N; ++q) {
      if (C[q] != 'E' || C[q + 1] != 'I') continue;
      if (q == 0 || !IsSeparator(C[q - 1])) continue;
      if (q + 2 < N && !IsSeparator(C[q + 2])) continue;
      if (!LooksLikeOperators(q + 2)) continue;
      r.DataEnd = q - 1 < DataStart ? DataStart : q - 1;
      r.EndPos = q + 2;
      r.Found = true;
      return true;
    }
    return false;
  }

  // End of ASCIIHex data: after the first ">".
  std::size_t HexEnd(std::size_t p) const {
    std::size_t q = C.find('>', p);
    return q == std::string_view::npos ? kNone : q + 1;
  }

  // End of ASCII85 data: after the first "~>".
  std::size_t A85End(std::size_t p) const {
    std::size_t q = C.find("~>", p);
    return q == std::string_view::npos ? kNone : q + 2;
  }

  // End of RunLength data: after the EOD byte 128.
  std::size_t RunLengthEnd(std::size_t p) const {
    while (p < N) {
      unsigned char len = static_cast<unsigned char>(C[p]);
      if (len == 128) return p + 1;
      p += len < 128 ? std::size_t{len} + 2 : 2;
    }
    return kNone;
  }

  // End of JPEG data: walks the markers from SOI to EOI, skipping segment
  // lengths and the entropy-coded data after SOS (where FF 00 and the
  // restart markers belong to the data).
  std::size_t JpegEnd(std::size_t p) const {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(C[i]); };
    if (p + 1 >= N || byte(p) != 0xFF || byte(p + 1) != 0xD8) return kNone;
    p += 2;
    while (p + 1 < N) {
      if (byte(p) != 0xFF) return kNone;
      while (p + 1 < N && byte(p + 1) == 0xFF) ++p;  // fill bytes
      if (p + 1 >= N) return kNone;
      unsigned char marker = byte(p + 1);
      p += 2;
      if (marker == 0xD9) return p;
      if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
      if (p + 1 >= N) return kNone;
      std::size_t len = std::size_t{byte(p)} << 8 | byte(p + 1);
      if (len < 2) return kNone;
      p += len;
      if (marker != 0xDA) continue;
      while (p + 1 < N) {
        if (byte(p) == 0xFF) {
          unsigned char next = byte(p + 1);
          if (next != 0 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) break;
        }
        ++p;
      }
    }
    return kNone;
  }

  // End of zlib data: inflated (output discarded, at most
  // kMaxDecodedStreamBytes) until the stream ends.
  std::size_t FlateEnd(std::size_t p) const {
    if (p >= N) return kNone;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return kNone;
    std::size_t avail = std::min<std::size_t>(N - p, std::numeric_limits<uInt>::max());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(C.data() + p));
    z.avail_in = static_cast<uInt>(avail);
    std::array<Bytef, 16384> sink;
    std::size_t result = kNone;
    for (;;) {
      z.next_out = sink.data();
      z.avail_out = static_cast<uInt>(sink.size());
      int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        result = p + static_cast<std::size_t>(z.total_in);
        break;
      }
      if (rc != Z_OK || z.total_out > kMaxDecodedStreamBytes) break;
      if (z.avail_in == 0 && z.avail_out != 0) break;  // data ran out
    }
    inflateEnd(&z);
    return result;
  }

  std::string_view C;
  std::size_t N;
};

}  // namespace

TKPLInlineImage ReadInlineImage(std::string_view Content, std::size_t Pos) {
  TReader rd(Content);
  const std::size_t n = Content.size();
  TKPLInlineImage r;
  r.EndPos = r.DataStart = r.DataEnd = n;
  std::size_t p = std::min(Pos, n);

  // The dictionary, parsed into a scratch store that dies with this call.
  TPDFStructure scratch;
  bool sawID = false;
  for (int entries = 0; entries < kMaxInlineImageEntries; ++entries) {
    rd.SkipWhite(p);
    if (p >= n) break;
    if (Content[p] == 'I' && p + 1 < n && Content[p + 1] == 'D' &&
        (p + 2 == n || IsWhite(Content[p + 2]))) {
      p += 2;
      sawID = true;
      break;
    }
    if (rd.IsEI(p)) {
      // BI ... EI without ID: an image without data.
      r.DataStart = r.DataEnd = p;
      r.EndPos = p + 2;
      r.Found = true;
      return r;
    }
    std::string key;
    if (Content[p] == '/') {
      std::size_t q = p + 1;
      while (q < n && !IsWhite(Content[q]) && !IsDelimiter(Content[q])) ++q;
      key = std::string(Content.substr(p + 1, q - p - 1));
      p = q;
      rd.SkipWhite(p);
      if (p + 1 < n && Content[p] == 'I' && Content[p + 1] == 'D' &&
          (p + 2 == n || IsWhite(Content[p + 2])))
        continue;  // a key without value
    }
    std::int64_t used = 0;
    TPDFObject* value = scratch.DecodeWithLength(Content, used, static_cast<std::int64_t>(p) + 1);
    p += used > 0 ? static_cast<std::size_t>(used) : 1;
    if (key.empty()) continue;  // a stray value
    auto number = [&]() -> std::int64_t {
      return value->IsNumeric() ? RoundHalfEvenToInt64(value->AsNumericObj()->AsDouble()) : 0;
    };
    if (key == "W" || key == "Width") {
      r.Width = number();
    } else if (key == "H" || key == "Height") {
      r.Height = number();
    } else if (key == "BPC" || key == "BitsPerComponent") {
      r.BitsPerComponent = number();
    } else if (key == "L" || key == "Length") {
      if (value->IsNumeric()) r.Length = number();
    } else if (key == "IM" || key == "ImageMask") {
      r.ImageMask = value->IsBoolean() && value->AsBooleanObj()->AsBoolean();
    } else if (key == "CS" || key == "ColorSpace") {
      if (value->IsName()) {
        r.ColorSpace = ExpandColorSpace(value->AsNameObj()->Name());
      } else if (TPDFArray* a = value->AsArrayObj();
                 a && a->GetItem(0) && a->GetItem(0)->IsName()) {
        r.ColorSpace = ExpandColorSpace(a->GetItem(0)->AsNameObj()->Name());
      }
    } else if (key == "F" || key == "Filter") {
      r.Filters.clear();
      if (value->IsName()) {
        r.Filters.push_back(ExpandFilter(value->AsNameObj()->Name()));
      } else if (TPDFArray* a = value->AsArrayObj()) {
        for (TPDFObject* item : a->Items)
          if (item && item->IsName()) r.Filters.push_back(ExpandFilter(item->AsNameObj()->Name()));
      }
    }
  }
  if (!sawID) {
    // A dictionary that never reaches ID swallows the rest of the content.
    return r;
  }
  // One white-space byte separates ID from the data.
  if (p < n && IsWhite(Content[p])) ++p;
  r.DataStart = r.DataEnd = p;

  // An explicit length is trusted when EI follows it.
  if (r.Length >= 0 && static_cast<std::uint64_t>(r.Length) <= n - p &&
      rd.EndsAt(p + static_cast<std::size_t>(r.Length), r))
    return r;

  // The end of the first filter's encoding, found by reading it.
  std::size_t end = kNone;
  std::size_t searchFrom = p;
  const std::string first = r.Filters.empty() ? std::string() : r.Filters.front();
  if (first == "ASCIIHexDecode") {
    end = rd.HexEnd(p);
  } else if (first == "ASCII85Decode") {
    end = rd.A85End(p);
  } else if (first == "DCTDecode") {
    end = rd.JpegEnd(p);
  } else if (first == "FlateDecode") {
    end = rd.FlateEnd(p);
  } else if (first == "RunLengthDecode") {
    end = rd.RunLengthEnd(p);
  } else if (first.empty()) {
    // Unfiltered: rows of W x components x BPC bits, each padded to a byte.
    std::int64_t comps = r.ImageMask ? 1 : Components(r.ColorSpace);
    std::int64_t bpc = r.ImageMask ? 1 : r.BitsPerComponent;
    constexpr std::int64_t kHuge = std::int64_t{1} << 40;
    if (comps > 0 && bpc > 0 && bpc <= 32 && r.Width > 0 && r.Width < kHuge && r.Height > 0 &&
        r.Height < kHuge) {
      std::int64_t rowBytes = (r.Width * comps * bpc + 7) / 8;
      if (rowBytes <= static_cast<std::int64_t>(n) &&
          r.Height <= static_cast<std::int64_t>(n) / rowBytes + 1) {
        std::uint64_t bytes = static_cast<std::uint64_t>(rowBytes * r.Height);
        if (bytes <= n - p) end = p + static_cast<std::size_t>(bytes);
      }
    }
  }
  if (end != kNone) {
    if (rd.EndsAt(end, r)) return r;
    // A scanned encoding cannot end before its end marker.
    if (!first.empty()) searchFrom = end;
  }
  if (rd.SearchEI(searchFrom, p, r)) return r;
  if (searchFrom != p && rd.SearchEI(p, p, r)) return r;
  r.DataEnd = r.EndPos = n;
  return r;
}
