#include "reading/CorvidPDFLibraryLZW.h"

#include <algorithm>

namespace {

// Codes never grow beyond 12 bits; the table has 4096 entries and its next
// free code stops at the last one.
constexpr std::uint32_t kMaxCodeSize = 12;
constexpr std::uint32_t kLastCode = 4095;
// Input bytes appended so that the 3-byte code window never reads past the
// end.
constexpr std::size_t kInputPadding = 3;

}  // namespace

TPDFLZWDecompressor::TPDFLZWDecompressor() : FDictionary(kTableSize) {
  for (std::size_t i = 0; i < 256; ++i) FDictionary[i].assign(1, static_cast<char>(i));
}

void TPDFLZWDecompressor::ResetTable() {
  FCodeSize = FInitialCodeSize;
  FBitMask = (1u << FCodeSize) - 1;
  FChangeCode = (1u << FCodeSize) - (FEarlyChange ? 2 : 1);
}

std::uint32_t TPDFLZWDecompressor::ReadCode() {
  // Data that ends without the end code ends after its last complete code:
  // the bits that fill up the last byte are not a code of their own.
  if (FInputPos * 8 + FBitPos + FCodeSize > FInputLen * 8) return FEOICode;
  const auto* p = reinterpret_cast<const unsigned char*>(FInput.data() + FInputPos);
  std::uint32_t code;
  if (FFillOrder == foTop) {
    const std::uint32_t window = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    code = (window >> (24 - FBitPos - FCodeSize)) & FBitMask;
  } else {
    const std::uint32_t window = p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
    code = (window >> FBitPos) & FBitMask;
  }
  FBitPos += FCodeSize;
  FInputPos += FBitPos >> 3;
  FBitPos &= 7;
  return code;
}

std::string TPDFLZWDecompressor::Decompress(std::string_view Input) {
  FInput.assign(Input);
  FInput.append(kInputPadding, '\0');
  FInputLen = Input.size();
  FInputPos = 0;
  FBitPos = 0;
  FClearCode = 256;
  FEOICode = 257;
  FNextCode = 258;
  ResetTable();
  FOutput.clear();

  std::string prev;  // string of the previous code
  std::string cur;

  // The first code, after a leading clear code, is output as it is.
  std::uint32_t code = ReadCode();
  if (code == FClearCode) code = ReadCode();
  if (code == FEOICode) return std::move(FOutput);
  if (code < 256) prev = FDictionary[code];
  FOutput.append(prev.substr(0, FMaxOutput));

  while (FOutput.size() < FMaxOutput) {
    code = ReadCode();
    if (code == FEOICode) break;
    if (code == FClearCode) {
      // The entry made from the first code after a clear lands on the end
      // code, which is never looked up, so no special case is needed.
      ResetTable();
      FNextCode = FEOICode;
      continue;
    }
    if (code < FNextCode) {
      cur = FDictionary[code];
    } else {
      // The code being defined right now (or a code beyond the table, read
      // the same way): the previous string plus its own first byte.
      if (prev.empty()) continue;
      cur = prev;
      cur.push_back(prev[0]);
    }
    FOutput.append(cur, 0, std::min(cur.size(), FMaxOutput - FOutput.size()));

    if (FNextCode < kLastCode) {
      std::string& entry = FDictionary[FNextCode];
      entry.assign(prev);
      entry.push_back(cur[0]);
      if (FNextCode == FChangeCode && FCodeSize < kMaxCodeSize) {
        ++FCodeSize;
        FBitMask = (1u << FCodeSize) - 1;
        FChangeCode = (1u << FCodeSize) - (FEarlyChange ? 2 : 1);
      }
      ++FNextCode;
    }
    prev.swap(cur);
  }
  FInput.clear();
  return std::move(FOutput);
}

std::string TPDFLZWDecompressor::Decompress(std::string_view Input, const TPDFLZWParms& Parms) {
  std::string decoded = Decompress(Input);
  if (Parms.Predictor < 2) return decoded;
  return kpl_filters::ApplyPredictor(decoded, Parms, FMaxOutput);
}
