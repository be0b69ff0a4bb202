// The inline-image reader: reads the image dictionary that follows BI in a
// content stream and finds the EI that ends the image data, so that
// interpretation resumes behind the image and image bytes are never read as
// operators.
//
// Positions are 0-based byte offsets into the content. The reader borrows
// the content for the duration of the call and keeps nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TKPLInlineImage {
  // 0-based offset just after the "EI" that ends the image; the content's
  // length when no such EI exists (the image runs to the end).
  std::size_t EndPos = 0;
  // 0-based range [DataStart, DataEnd) of the image data between ID and EI.
  std::size_t DataStart = 0;
  std::size_t DataEnd = 0;
  // An "EI" ending the image was found.
  bool Found = false;

  // The dictionary, abbreviations expanded. Width, Height and
  // BitsPerComponent are 0 when absent; Length is -1 when absent.
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  std::int64_t BitsPerComponent = 0;
  std::int64_t Length = -1;
  bool ImageMask = false;
  // The colour-space name without slash ("DeviceRGB" for /RGB, the resource
  // name for a named space, "Indexed" for an array [/I ...]); empty when
  // absent.
  std::string ColorSpace;
  // Full filter names in order ("ASCIIHexDecode" for /AHx, ...).
  std::vector<std::string> Filters;
};

// Reads an inline image whose dictionary starts at 0-based offset Pos of
// Content (just after the BI token). Never throws; every scan is bounded by
// the content's length (Flate data by kMaxDecodedStreamBytes of output).
TKPLInlineImage ReadInlineImage(std::string_view Content, std::size_t Pos);
