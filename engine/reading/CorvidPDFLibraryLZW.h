// LZW decoding as used by the LZWDecode filter: variable-width codes of 9 to
// 12 bits, clear code 256, end code 257, optional early change of the code
// width, and the predictors of CorvidPDFLibraryFlate afterwards.
//
// The decompressor owns its input copy, code table and output; it never
// throws and never produces more than MaxOutput bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CorvidPDFLibraryCommon.h"
#include "reading/CorvidPDFLibraryFlate.h"

// LZWDecode parameters share the layout of the Flate ones.
using TPDFLZWParms = TPDFFlateParms;

// Bit order of the codes: foBottom = least significant bit first (TIFF
// FillOrder 2), foTop = most significant bit first (the PDF order).
enum TPDFLZWFillOrder { foBottom, foTop };

class TPDFLZWDecompressor {
 public:
  // Most significant bit first, no early change, initial code size 9.
  TPDFLZWDecompressor();

  // LZW-decoded bytes, without a predictor.
  std::string Decompress(std::string_view Input);
  // LZW-decoded bytes, then the predictor named in Parms when it is 2 or more.
  std::string Decompress(std::string_view Input, const TPDFLZWParms& Parms);

  TPDFLZWFillOrder FillOrder() const { return FFillOrder; }
  void SetFillOrder(TPDFLZWFillOrder Value) { FFillOrder = Value; }
  bool EarlyChange() const { return FEarlyChange; }
  void SetEarlyChange(bool Value) { FEarlyChange = Value; }
  std::uint32_t InitialCodeSize() const { return FInitialCodeSize; }
  // Output bound; decoded bytes beyond it are cut off.
  std::size_t MaxOutput() const { return FMaxOutput; }
  void SetMaxOutput(std::size_t Value) { FMaxOutput = Value; }

 private:
  static constexpr std::size_t kTableSize = 4096;

  std::uint32_t ReadCode();
  void ResetTable();

  TPDFLZWFillOrder FFillOrder = foTop;
  bool FEarlyChange = false;
  std::uint32_t FInitialCodeSize = 9;
  std::uint32_t FCodeSize = 9;
  std::string FInput;         // the input with three zero bytes appended
  std::size_t FInputPos = 0;  // byte of the next code
  std::uint32_t FBitPos = 0;  // bit of that byte where the code starts
  std::uint32_t FBitMask = 0;
  std::size_t FInputLen = 0;  // length without the appended zero bytes
  std::uint32_t FEOICode = 257;
  std::uint32_t FClearCode = 256;
  std::uint32_t FNextCode = 258;
  std::string FOutput;
  std::vector<std::string> FDictionary;  // kTableSize strings, one per code
  std::uint32_t FChangeCode = 0;         // code after whose addition the width grows
  std::size_t FMaxOutput = kpl_limits::kMaxDecodedStreamBytes;
};
