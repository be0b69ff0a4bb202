/*
 * Tests ReadInlineImage. It takes content text and the position just after BI, reads the image
 * dictionary, and locates the data after ID. It then finds the EI that really ends the data. It
 * reports Found, EndPos, DataStart, DataEnd, Filters and the dictionary values. The first test
 * wraps each case in page content whose data holds decoy "BT", "Tj" and " EI " bytes. It checks
 * that reading resumes exactly at the text after the real EI. The second test covers parsed values
 * and damaged or truncated images.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "content/CorvidPDFLibraryInlineImage.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// zlib data at the given level; level 0 stores the bytes as they are, so
// "BT" and " EI " stay visible inside the compressed data.
std::string Zlib(const std::string& data, int level) {
  // compressBound gives the worst-case output size. compress2 shrinks size to the bytes actually
  // written, and resize trims the buffer to that count.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  // EXPECT_EQ records a zlib failure without stopping, so the helper still returns its buffer.
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                      level),
            Z_OK);
  out.resize(size);
  return out;
}

// A baseline JPEG skeleton: an APP0 segment and a scan whose entropy data
// holds text-like bytes, a stuffed FF 00 and a restart marker.
std::string Jpeg() {
  // SOI, then an APP0 segment whose length 0x000C counts its two length bytes plus the ten bytes
  // of " EI BT Tj ".
  std::string j = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x0C});
  j += " EI BT Tj ";
  // SOS header of length 4, after which entropy-coded bytes follow.
  j += Bytes({0xFF, 0xDA, 0x00, 0x04, 0x01, 0x00});
  j += "BT (x) Tj EI Q ";
  // FF 00 is a stuffed data byte and FF D0 a restart marker. Neither ends the scan, so the reader
  // must pass over them to reach FF D9.
  j += Bytes({0xFF, 0x00, 0x20, 0xFF, 0xD0});
  j += " EI BT";
  j += Bytes({0xFF, 0xD9});
  return j;
}

struct InlineCase {
  const char* name;
  std::string dict;  // between BI and ID
  std::string data;  // the image data after "ID "
  std::string gap;   // between the data and EI
  std::vector<std::string> filters;
};

// Every image's data holds "BT", "Tj" and most hold a false " EI "; the
// reader must resume exactly after the EI that ends the data.
TEST(InlineImageTest, EndsAfterTheEIThatEndsTheData) {
  const std::string text = "BT EI Tj";
  // Sizes that fit the data. 4 x 2 gray at 8 bits is 8 bytes. 1 x 3 RGB is 9 bytes. A 16 x 4 mask
  // at 1 bit is 8 bytes. A 4 x 4 image at 4 bits is 8 bytes. /L 8 overrides the 99 x 99 size. In
  // the RunLength case, 7 copies eight bytes, 0xFE repeats the space three times, and 128 ends the
  // data.
  const InlineCase cases[] = {
      {"unfiltered, size from W H BPC and gray", "/W 4 /H 2 /BPC 8 /CS /G", text, " ", {}},
      {"unfiltered RGB",
       "/Width 1 /Height 3 /BitsPerComponent 8 /ColorSpace /DeviceRGB",
       "BT EI Tj\n",
       " ",
       {}},
      {"unfiltered image mask", "/IM true /W 16 /H 4", text, "\n", {}},
      {"unfiltered indexed, 4 bits",
       "/W 4 /H 4 /BPC 4 /CS [/I /RGB 1 <000000FFFFFF>]",
       text,
       " ",
       {}},
      {"unfiltered, named space: binary data skipped",
       "/W 8 /H 1 /BPC 8 /CS /CS0",
       Bytes({0x80, 'B', 'T', ' ', 'E', 'I', 0xFE, 'T', 'j'}),
       " ",
       {}},
      {"length key", "/L 8 /W 99 /H 99 /CS /G /BPC 8", text, " ", {}},
      {"length key, long name", "/Length 8", text, "\r\n", {}},
      {"ASCIIHex", "/F /AHx /W 8 /H 1", "4254 2045 4920 546A>", " ", {"ASCIIHexDecode"}},
      {"ASCIIHex without white space", "/F /AHx", "42545420546A>", "", {"ASCIIHexDecode"}},
      {"ASCII85", "/Filter /A85", "BT EI Tj~>", " ", {"ASCII85Decode"}},
      {"ASCII85 then Flate",
       "/F [/A85 /Fl]",
       "BT EI Tj ~>",
       "\n",
       {"ASCII85Decode", "FlateDecode"}},
      {"Flate, stored",
       "/F /Fl /W 20 /H 1 /CS /G /BPC 8",
       Zlib("BT EI Tj EI BT Tj ET", 0),
       " ",
       {"FlateDecode"}},
      {"Flate, compressed",
       "/F /FlateDecode",
       Zlib("BT (x) Tj ET BT (x) Tj ET", 9),
       " ",
       {"FlateDecode"}},
      {"DCT", "/F /DCT /W 1 /H 1 /CS /RGB /BPC 8", Jpeg(), " ", {"DCTDecode"}},
      {"DCT in an array", "/F [/DCTDecode]", Jpeg(), "", {"DCTDecode"}},
      {"RunLength",
       "/F /RL",
       Bytes({7, 'B', 'T', ' ', 'E', 'I', ' ', 'T', 'j', 0xFE, ' ', 128}),
       " ",
       {"RunLengthDecode"}},
      {"LZW: first plausible EI",
       "/F /LZW",
       Bytes({0x80, 'B', 'T', 0x0B, 'T', 'j', 0x01}),
       " ",
       {"LZWDecode"}},
      {"CCITT with parameters",
       "/F /CCF /DP << /K -1 /Columns 8 >>",
       Bytes({0x00, 'E', 'I', 0x00, 'B', 'T', 'T', 'j'}),
       " ",
       {"CCITTFaxDecode"}},
  };
  const std::string after = " Q BT (after) Tj ET";
  for (const InlineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The transform and q ahead of BI give the reader a position that does not start at 0.
    const std::string head = "q 1 0 0 1 0 0 cm BI " + c.dict + " ID ";
    const std::string content = head + c.data + c.gap + "EI" + after;
    // The start index is just past "BI", where the dictionary begins.
    TKPLInlineImage img = ReadInlineImage(content, head.find("BI") + 2);
    EXPECT_TRUE(img.Found);
    // EndPos must point right after the terminating EI, so the remaining text is exactly after.
    EXPECT_EQ(content.substr(img.EndPos), after);
    EXPECT_EQ(img.DataStart, head.size());
    // Only the first c.data.size() bytes are compared, so DataEnd may also take in the white-space
    // gap before EI.
    EXPECT_EQ(content.substr(img.DataStart, img.DataEnd - img.DataStart).substr(0, c.data.size()),
              c.data);
    EXPECT_EQ(img.Filters, c.filters);
  }
}

TEST(InlineImageTest, DictionaryValuesAndDamagedImages) {
  {
    // /D and /I are short keys read alongside /W, /H, /BPC and /IM. The data ends at the final EI.
    const std::string s = "BI /W 17 /H 3 /BPC 1 /IM true /D [1 0] /I true ID \x01\x02\x03 EI";
    TKPLInlineImage img = ReadInlineImage(s, 2);
    EXPECT_EQ(img.Width, 17);
    EXPECT_EQ(img.Height, 3);
    EXPECT_EQ(img.BitsPerComponent, 1);
    EXPECT_TRUE(img.ImageMask);
    EXPECT_EQ(img.EndPos, s.size());
  }
  // When no usable end is found, Found is false and EndPos runs to the end of the content.
  const struct {
    const char* name;
    std::string content;
    std::string rest;  // what follows EndPos
    bool found;
  } cases[] = {
      {"EI before ID: an image without data", "BI /W 1 EI BT (a) Tj", " BT (a) Tj", true},
      {"no EI: the image runs to the end", "BI /W 1 ID BT (a) Tj", "", false},
      {"no ID: the dictionary runs to the end", "BI /W 1 /H 2", "", false},
      {"wrong length: falls back to the search", "BI /L 2 ID \x80\x81\x82 EI BT", " BT", true},
      {"huge size: falls back to the search",
       "BI /W 99999999999 /H 99999999999 /CS /G /BPC 8 ID ab EI Q", " Q", true},
      {"truncated JPEG", "BI /F /DCT ID \xFF\xD8\xFF\xE0\x00", "", false},
      {"damaged Flate", "BI /F /Fl ID xyz EI Q", " Q", true},
      {"EI glued to a word is data", "BI /F /CS0 ID ab EIQ EI Q", " Q", true},
      {"EI followed by binary is data", "BI /CS /CS0 ID ab EI \x01\x02 EI Q", " Q", true},
      {"empty data", "BI /W 0 ID  EI Q", " Q", true},
      {"a next image's binary data right after EI", "BI /CS /CS0 ID ab EI BI /W 1 ID \x01\x02 EI",
       " BI /W 1 ID \x01\x02 EI", true},
      {"key without value", "BI /W ID  EI Q", " Q", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TKPLInlineImage img = ReadInlineImage(c.content, 2);
    EXPECT_EQ(img.Found, c.found);
    // Checked before substr, which would throw if EndPos lay past the end.
    ASSERT_LE(img.EndPos, c.content.size());
    EXPECT_EQ(c.content.substr(img.EndPos), c.rest);
  }
  // A start beyond the content reads nothing.
  EXPECT_EQ(ReadInlineImage("BI", 7).EndPos, 2u);
}

}  // namespace
