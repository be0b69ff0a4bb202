// Stream decoders: Flate (zlib), PNG and TIFF predictors, RunLength, LZW and
// ASCII85, each on small inline inputs, with their bounds on hostile data.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "reading/CorvidPDFLibraryAscii85.h"
#include "reading/CorvidPDFLibraryFlate.h"
#include "reading/CorvidPDFLibraryLZW.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Text that compresses well but not trivially.
std::string SampleText(std::size_t size) {
  std::string s;
  std::uint32_t x = 12345;
  while (s.size() < size) {
    x = x * 1103515245 + 12345;
    s += "BT /F1 12 Tf " + std::to_string((x >> 16) % 1000) + " 700 Td (word) Tj ET\n";
  }
  s.resize(size);
  return s;
}

// Raw zlib deflate with a chosen final flush, so tests can build streams
// that end without their end-of-stream marker.
std::string Deflate(const std::string& data, int flush) {
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, Z_DEFAULT_COMPRESSION), Z_OK);
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, flush);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// ---------------------------------------------------------------------------
// Flate

TEST(FlateDecodeTest, RoundTripsAndIgnoresTrailingBytes) {
  for (std::size_t size : {0u, 1u, 8191u, 8192u, 8193u, 100000u}) {
    const std::string text = SampleText(size);
    const std::string z = kpl_filters::FlateEncode(text);
    EXPECT_EQ(kpl_filters::FlateDecode(z), text) << size;
    EXPECT_EQ(kpl_filters::FlateDecode(z + "\r\nendstream"), text) << size;
  }
}

TEST(FlateDecodeTest, DamagedDataGivesTheBytesBeforeTheDamage) {
  const std::string text = SampleText(20000);
  const std::string flushed = Deflate(text, Z_SYNC_FLUSH);
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"bad header", "not zlib data at all", ""},
      {"empty input", "", ""},
      {"header only", flushed.substr(0, 2), ""},
      // 0xFF starts a block of the reserved type 3: a data error.
      {"corrupt block after good data", flushed + "\xff\xff\xff", text},
      {"cut short at the end", flushed, text},
  };
  for (const Case& c : cases) EXPECT_EQ(kpl_filters::FlateDecode(c.input), c.expected) << c.name;

  // Cut in the middle: a prefix of the text, as far as the input reached.
  const std::string full = kpl_filters::FlateEncode(text);
  const std::string half = kpl_filters::FlateDecode(full.substr(0, full.size() / 2));
  EXPECT_GT(half.size(), 0u);
  EXPECT_LT(half.size(), text.size());
  EXPECT_EQ(half, text.substr(0, half.size()));
}

// Inflating until the caller has enough gives a prefix of the whole
// decoding, the whole of it when the caller never has enough, on good,
// damaged, cut and bounded data alike.
TEST(FlateDecodeTest, DecodingUntilEnoughGivesAPrefixOfTheWhole) {
  const std::string text = SampleText(100000);
  const std::string full = kpl_filters::FlateEncode(text);
  const std::string flushed = Deflate(text, Z_SYNC_FLUSH);
  struct Case {
    const char* name;
    std::string input;
    std::size_t bound;
  } cases[] = {
      {"whole", full, kpl_limits::kMaxDecodedStreamBytes},
      {"corrupt after good data", flushed + "\xff\xff\xff", kpl_limits::kMaxDecodedStreamBytes},
      {"cut in the middle", full.substr(0, full.size() / 2), kpl_limits::kMaxDecodedStreamBytes},
      {"bounded", full, 5000},
      {"bad header", "not zlib data at all", kpl_limits::kMaxDecodedStreamBytes},
  };
  for (const Case& c : cases) {
    const std::string whole = kpl_filters::FlateDecode(c.input, c.bound);
    std::vector<std::size_t> looks;
    const std::string never = kpl_filters::FlateDecodeUntil(
        c.input,
        [&](std::string_view inflated) {
          looks.push_back(inflated.size());
          EXPECT_EQ(inflated, std::string_view(whole).substr(0, inflated.size())) << c.name;
          return false;
        },
        c.bound);
    EXPECT_EQ(never, whole) << c.name;
    // The output is looked at each time it has doubled, not at every piece.
    EXPECT_LE(looks.size(), 8u) << c.name;
    const std::string early = kpl_filters::FlateDecodeUntil(
        c.input, [](std::string_view inflated) { return inflated.size() >= 6000; }, c.bound);
    EXPECT_EQ(early, whole.substr(0, early.size())) << c.name;
    if (whole.size() >= 16384) {
      EXPECT_LT(early.size(), 16384u) << c.name;
    }
  }
}

TEST(FlateDecodeTest, PresetDictionaryRequestGivesEmpty) {
  z_stream zs{};
  ASSERT_EQ(deflateInit(&zs, Z_DEFAULT_COMPRESSION), Z_OK);
  const std::string dict = "dictionary words";
  deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dict.data()),
                       static_cast<uInt>(dict.size()));
  std::string text = "dictionary words dictionary words";
  std::string out(256, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(text.data());
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  EXPECT_EQ(kpl_filters::FlateDecode(out), "");
}

// Data that ends (without an end-of-stream marker) exactly when the output
// buffer is full: zlib then keeps reporting that it cannot progress, and
// decoding must end with what was inflated.
TEST(FlateDecodeTest, DataCutShortExactlyAtAFullBufferEnds) {
  // 8192 bytes is the first buffer for a small input; 16384 and 32768 are
  // the sizes after growing.
  for (std::size_t size : {8192u, 16384u, 32768u}) {
    const std::string text = SampleText(size);
    const std::string cut = Deflate(text, Z_SYNC_FLUSH);
    ASSERT_LT(cut.size(), 8192u);
    EXPECT_EQ(kpl_filters::FlateDecode(cut), text) << size;
    // The same with the output bound at exactly that size.
    EXPECT_EQ(kpl_filters::FlateDecode(cut, size), text) << size;
  }
}

// Appending keeps what Out held, gives FlateDecode's bytes (cut at the
// bound) behind it, and leaves room for the caller's separator: outputs
// below one block, across several blocks, and cut inside a block.
TEST(FlateDecodeTest, AppendingGivesTheSameBytesBehindWhatWasThere) {
  struct Case {
    std::size_t size;
    std::size_t bound;
  };
  const std::size_t kUnbounded = kpl_limits::kMaxDecodedStreamBytes;
  for (const Case c :
       {Case{0, kUnbounded}, Case{5000, kUnbounded}, Case{(3u << 20) + 17, kUnbounded},
        Case{(3u << 20) + 17, (1u << 20) + 3}, Case{100000, 0}}) {
    const std::string text = SampleText(c.size);
    const std::string z = kpl_filters::FlateEncode(text);
    for (const std::string& prefix : {std::string(), std::string("q\n ")}) {
      std::string out = prefix;
      kpl_filters::InflateAppend(z, out, c.bound, 16);
      EXPECT_EQ(out, prefix + text.substr(0, c.bound)) << c.size << " " << c.bound;
      if (!text.empty() && c.bound > 0) {
        EXPECT_GE(out.capacity(), out.size() + 16) << c.size;
      }
    }
  }
  // Nothing inflatable: Out is left as it was.
  std::string out = "kept";
  kpl_filters::InflateAppend("not zlib data", out);
  EXPECT_EQ(out, "kept");
}

TEST(FlateDecodeTest, DecompressionBombIsCutAtTheBound) {
  const std::string zeros(4u << 20, '\0');
  const std::string bomb = kpl_filters::FlateEncode(zeros);
  ASSERT_LT(bomb.size(), 8192u);
  for (std::size_t bound : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{10000},
                            std::size_t{1} << 20}) {
    const std::string out = kpl_filters::FlateDecode(bomb, bound);
    EXPECT_EQ(out.size(), bound);
    EXPECT_EQ(out, zeros.substr(0, bound));
  }
}

// ---------------------------------------------------------------------------
// Predictors

TPDFFlateParms Parms(int predictor, int colors, int bpc, int columns) {
  TPDFFlateParms p;
  p.Predictor = predictor;
  p.Colors = colors;
  p.BitsPerComponent = bpc;
  p.Columns = columns;
  return p;
}

struct PredictorCase {
  const char* name;
  TPDFFlateParms parms;
  std::string input;
  std::string expected;
};

void PrintTo(const PredictorCase& c, std::ostream* os) { *os << c.name; }

class PredictorTest : public ::testing::TestWithParam<PredictorCase> {};

TEST_P(PredictorTest, UndoesThePrediction) {
  const PredictorCase& c = GetParam();
  EXPECT_EQ(kpl_filters::ApplyPredictor(c.input, c.parms), c.expected);
  // The same data through Flate.
  EXPECT_EQ(kpl_filters::FlateDecode(kpl_filters::FlateEncode(c.input), c.parms), c.expected);
}

// PNG rows: 2 colours of 8 bits, 2 columns = 4 bytes per row, 2 bytes per
// pixel; two rows of the same type each.
INSTANTIATE_TEST_SUITE_P(
    Png, PredictorTest,
    ::testing::Values(
        PredictorCase{"None", Parms(15, 2, 8, 2), Bytes({0, 10, 20, 30, 40, 0, 5, 250, 7, 9}),
                      Bytes({10, 20, 30, 40, 5, 250, 7, 9})},
        PredictorCase{"Sub", Parms(11, 2, 8, 2), Bytes({1, 10, 20, 30, 40, 1, 5, 250, 7, 9}),
                      Bytes({10, 20, 40, 60, 5, 250, 12, 3})},
        PredictorCase{"Up", Parms(12, 2, 8, 2), Bytes({2, 10, 20, 30, 40, 2, 5, 250, 7, 9}),
                      Bytes({10, 20, 30, 40, 15, 14, 37, 49})},
        PredictorCase{"Average", Parms(13, 2, 8, 2), Bytes({3, 10, 20, 30, 40, 3, 5, 250, 7, 9}),
                      Bytes({10, 20, 35, 50, 10, 4, 29, 36})},
        PredictorCase{"Paeth", Parms(14, 2, 8, 2), Bytes({4, 10, 20, 30, 40, 4, 5, 250, 7, 9}),
                      Bytes({10, 20, 40, 60, 15, 14, 47, 69})},
        PredictorCase{"PaethTies", Parms(14, 2, 8, 2), Bytes({4, 100, 3, 200, 9, 4, 1, 2, 3, 4}),
                      Bytes({100, 3, 44, 12, 101, 5, 47, 16})},
        PredictorCase{"UnknownTypeLeavesRow", Parms(12, 2, 8, 2),
                      Bytes({7, 10, 20, 30, 40, 5, 5, 250, 7, 9}),
                      Bytes({10, 20, 30, 40, 5, 250, 7, 9})},
        PredictorCase{"MixedTypes", Parms(10, 2, 8, 2),
                      Bytes({1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 3, 2, 2, 2, 2, 4, 255, 0, 1, 2}),
                      Bytes({1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 5, 5, 2, 3, 6, 7})},
        // Cross-reference stream style: /Predictor 12 /Columns 5, rows of Up.
        PredictorCase{"UpColumns5", Parms(12, 1, 8, 5),
                      Bytes({2, 1, 0, 16, 0, 0, 2, 0, 0, 1, 0, 0, 2, 0, 0, 255, 0, 0}),
                      Bytes({1, 0, 16, 0, 0, 1, 0, 17, 0, 0, 1, 0, 16, 0, 0})},
        // 4-bit RGB: 12 bits per pixel, the left neighbour is 2 bytes away.
        PredictorCase{"Sub4BitRgb", Parms(11, 3, 4, 2), Bytes({1, 0x12, 0x34, 0x56}),
                      Bytes({0x12, 0x34, 0x68})},
        // A short last row is padded with zero bytes before it is unfiltered.
        PredictorCase{"ShortLastRowPadded", Parms(12, 1, 8, 3), Bytes({0, 1, 2, 3, 2, 1}),
                      Bytes({1, 2, 3, 2, 2, 3})},
        PredictorCase{"ZeroColumnsGiveNothing", Parms(12, 1, 8, 0), Bytes({0, 1, 2}), ""},
        PredictorCase{"NegativeColorsGiveNothing", Parms(2, -3, 8, 4), Bytes({1, 2, 3}), ""}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Tiff, PredictorTest,
    ::testing::Values(PredictorCase{"Rgb8", Parms(2, 3, 8, 2),
                                    Bytes({1, 2, 3, 10, 20, 30, 100, 100, 100, 200, 200, 200}),
                                    Bytes({1, 2, 3, 11, 22, 33, 100, 100, 100, 44, 44, 44})},
                      PredictorCase{"Gray1", Parms(2, 1, 1, 8), Bytes({0xB0}), Bytes({0xDF})},
                      PredictorCase{"TwoColors2", Parms(2, 2, 2, 2), Bytes({0x6D}), Bytes({0x63})},
                      PredictorCase{"Gray4WithPadBits", Parms(2, 1, 4, 3),
                                    Bytes({0x12, 0x30, 0x12, 0x3F}),
                                    Bytes({0x13, 0x60, 0x13, 0x6F})},
                      PredictorCase{"Gray16", Parms(2, 1, 16, 2), Bytes({0x01, 0x00, 0xFF, 0x10}),
                                    Bytes({0x01, 0x00, 0x00, 0x10})},
                      PredictorCase{"ShortLastRowPadded", Parms(2, 1, 8, 3), Bytes({1, 1, 1, 5}),
                                    Bytes({1, 2, 3, 5, 5, 5})},
                      PredictorCase{"OddDepthGivesZeroRows", Parms(2, 1, 3, 8), Bytes({1, 2, 3, 4}),
                                    Bytes({0, 0, 0, 0, 0, 0})}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Other, PredictorTest,
                         ::testing::Values(PredictorCase{"NoPredictor", Parms(1, 1, 8, 3),
                                                         Bytes({1, 2, 3, 4}), Bytes({1, 2, 3, 4})},
                                           PredictorCase{"Predictor5PadsOnly", Parms(5, 1, 8, 3),
                                                         Bytes({1, 2, 3, 4}),
                                                         Bytes({1, 2, 3, 4, 0, 0})}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PredictorBoundTest, HugeRowsAreCutAtTheBound) {
  // One row of 2^31 columns by 2^31 colours: far more than fits anywhere.
  for (int predictor : {2, 5, 12}) {
    const std::string out = kpl_filters::ApplyPredictor(
        Bytes({0, 1, 2, 3}), Parms(predictor, 0x7FFFFFFF, 16, 0x7FFFFFFF), 1000);
    EXPECT_EQ(out.size(), 1000u) << predictor;
  }
  // Padding a short last row never goes beyond the bound either.
  EXPECT_EQ(kpl_filters::ApplyPredictor(Bytes({0, 1}), Parms(12, 1, 8, 100000), 64).size(), 64u);
}

// ---------------------------------------------------------------------------
// RunLength

TEST(RunLengthDecodeTest, Table) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"literal run", Bytes({2, 'a', 'b', 'c', 128}), "abc"},
      {"repeat run", Bytes({254, 'x', 128}), "xxx"},
      {"longest repeat", Bytes({129, 'y', 128}), std::string(128, 'y')},
      {"mixed", Bytes({0, 'a', 255, 'b', 1, 'c', 'd', 128}), "abbcd"},
      {"end byte stops", Bytes({0, 'a', 128, 0, 'b'}), "a"},
      {"no end byte", Bytes({0, 'a', 253, 'z'}), "azzzz"},
      {"literal cut short", Bytes({5, 'a', 'b'}), "ab"},
      {"repeat without byte", Bytes({0, 'a', 200}), "a"},
      {"empty", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kpl_filters::RunLengthDecode(c.input), c.expected) << c.name;
}

TEST(RunLengthDecodeTest, ExpansionIsCutAtTheBound) {
  std::string input;
  for (int i = 0; i < 1000; ++i) input += Bytes({129, 'q'});
  EXPECT_EQ(kpl_filters::RunLengthDecode(input).size(), 128000u);
  EXPECT_EQ(kpl_filters::RunLengthDecode(input, 1000), std::string(1000, 'q'));
  EXPECT_EQ(kpl_filters::RunLengthDecode(Bytes({3, 'a', 'b', 'c', 'd'}), 2), "ab");
}

// ---------------------------------------------------------------------------
// LZW

// Test-side LZW encoder, most significant bit first. It mirrors the
// decoder's table so that the code width switches at the same code, and can
// emit a clear code after a given number of codes.
std::string LzwEncode(const std::string& data, bool earlyChange, int clearAfter = 0) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  int width = 9;
  auto put = [&](int code) {
    acc = (acc << width) | static_cast<std::uint32_t>(code);
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<char>((acc >> (bits - 8)) & 0xFF));
      bits -= 8;
    }
  };
  std::map<std::string, int> table;
  int encNext = 258;  // next entry of the encoder's table
  int decNext = 258;  // next entry of the decoder's table, one step behind
  bool first = true;  // the decoder adds nothing for the first code
  int emitted = 0;
  auto emit = [&](int code) {
    put(code);
    ++emitted;
    if (!first && decNext < 4095) {
      if (decNext == (1 << width) - 1 - (earlyChange ? 1 : 0) && width < 12) ++width;
      ++decNext;
    }
    first = false;
  };
  auto codeOf = [&](const std::string& w) {
    return w.size() == 1 ? static_cast<unsigned char>(w[0]) : table.at(w);
  };
  put(256);
  std::string w;
  for (char c : data) {
    std::string wc = w + c;
    if (w.empty() || table.count(wc) != 0) {
      w = wc;
      continue;
    }
    emit(codeOf(w));
    if (encNext <= 4094) table[wc] = encNext++;
    w = std::string(1, c);
    if (clearAfter > 0 && emitted % clearAfter == 0) {
      put(256);
      table.clear();
      encNext = 258;
      width = 9;
      decNext = 257;  // the entry made from the next code lands on 257
    }
  }
  if (!w.empty()) emit(codeOf(w));
  put(257);
  if (bits > 0) out.push_back(static_cast<char>((acc << (8 - bits)) & 0xFF));
  return out;
}

std::string LzwDecode(const std::string& input, bool earlyChange, std::size_t bound = 0) {
  TPDFLZWDecompressor lzw;
  lzw.SetEarlyChange(earlyChange);
  if (bound != 0) lzw.SetMaxOutput(bound);
  return lzw.Decompress(input);
}

// Letters from a small alphabet: long enough runs of codes to pass every
// width switch and fill the table.
std::string LzwSample(std::size_t size) {
  std::string s;
  std::uint32_t x = 7;
  while (s.size() < size) {
    x = x * 1664525 + 1013904223;
    s.push_back(static_cast<char>('a' + (x >> 28) % 5));
  }
  return s;
}

TEST(LzwDecodeTest, KnownCodeSequence) {
  // The code sequence 256 45 258 258 65 259 66 257 for "-----A---B".
  const std::string input = Bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01});
  EXPECT_EQ(LzwDecode(input, true), "-----A---B");
  EXPECT_EQ(LzwEncode("-----A---B", true), input);
  TPDFLZWDecompressor fresh;
  EXPECT_EQ(fresh.FillOrder(), foTop);
  EXPECT_FALSE(fresh.EarlyChange());
  EXPECT_EQ(fresh.InitialCodeSize(), 9u);
}

TEST(LzwDecodeTest, RoundTripsAcrossWidthSwitchesAndClears) {
  struct Case {
    const char* name;
    std::size_t size;
    int clearAfter;
  } cases[] = {
      {"short", 40, 0},
      {"through 10 and 11 bits", 6000, 0},
      {"table full", 60000, 0},
      {"clear every 100 codes", 5000, 100},
      {"clear every 3000 codes", 60000, 3000},
      {"repeated byte (code defined while used)", 0, 0},
  };
  for (const Case& c : cases) {
    const std::string text = c.size == 0 ? std::string(5000, 'k') : LzwSample(c.size);
    for (bool early : {true, false}) {
      EXPECT_EQ(LzwDecode(LzwEncode(text, early, c.clearAfter), early), text)
          << c.name << " early " << early;
    }
  }
}

TEST(LzwDecodeTest, EarlyChangeSwitchesWidthOneCodeSooner) {
  const std::string text = LzwSample(6000);
  const std::string withEarly = LzwEncode(text, true);
  const std::string without = LzwEncode(text, false);
  EXPECT_NE(withEarly, without);
  EXPECT_NE(LzwDecode(withEarly, false), text);
  EXPECT_NE(LzwDecode(without, true), text);
}

TEST(LzwDecodeTest, HostileCodes) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"empty", "", ""},
      {"end code only", LzwEncode("", true), ""},
      // First code 300 (not in the table) then 'A' 'B' and the end code.
      {"first code undefined", Bytes({0x96, 0x10, 0x48, 0x50, 0x10}), "AB"},
      // No end code: decoding stops after the last complete code; the zero
      // bits that fill the last byte are not a code.
      {"missing end code", Bytes({0x20, 0x90, 0x80}), "AB"},
      {"last code cut short", Bytes({0x20, 0x90}), "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(LzwDecode(c.input, true), c.expected) << c.name;
}

TEST(LzwDecodeTest, ExpansionIsCutAtTheBound) {
  const std::string bomb = LzwEncode(std::string(200000, 'z'), true);
  EXPECT_EQ(LzwDecode(bomb, true).size(), 200000u);
  EXPECT_EQ(LzwDecode(bomb, true, 1000), std::string(1000, 'z'));
}

TEST(LzwDecodeTest, PredictorsAfterLzw) {
  TPDFLZWDecompressor lzw;
  lzw.SetEarlyChange(true);
  const std::string tiff = Bytes({1, 2, 3, 10, 20, 30});
  EXPECT_EQ(lzw.Decompress(LzwEncode(tiff, true), Parms(2, 3, 8, 2)), Bytes({1, 2, 3, 11, 22, 33}));
  const std::string png = Bytes({2, 1, 2, 2, 1, 1});
  EXPECT_EQ(lzw.Decompress(LzwEncode(png, true), Parms(12, 1, 8, 2)), Bytes({1, 2, 2, 3}));
}

// ---------------------------------------------------------------------------
// ASCII85

TEST(Ascii85DecodeTest, Table) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"full groups", "87cURD]i,\"~>", "Hello Wo"},
      {"partial group of 4 gives 3 bytes", "87cURD]i,\"Ebo7~>", "Hello World"},
      {"partial group of 3 gives 2 bytes", "87cURD]i,\"EW~>", "Hello Wor"},
      {"partial group of 2 gives 1 byte", "8,~>", "H"},
      {"single leftover ignored", "87cUR8~>", "Hell"},
      {"z between groups", "87cURzD]i,\"~>", std::string("Hell") + std::string(4, '\0') + "o Wo"},
      {"z alone", "z~>", std::string(4, '\0')},
      {"line breaks and blanks ignored", "87c\r\nUR D]\ti,\"E\nbo7~>", "Hello World"},
      {"text after end ignored", "87cUR~>D]i,\"", "Hell"},
      {"blank inside end marker", "87cUR~ >D]i", "Hell"},
      {"no end marker decodes what is there", "87cURD]i,\"Ebo7", "Hello World"},
      {"group above 32 bits gives zeros", "uuuuu87cUR~>", Bytes({0, 0, 0, 0, 'H', 'e', 'l', 'l'})},
      {"all zero", "!!!!!~>", std::string(4, '\0')},
      {"empty", "~>", ""},
      {"nothing at all", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(kpl_filters::ASCII85Decode(c.input), c.expected) << c.name;
}

TEST(Ascii85DecodeTest, OutputIsCutAtTheBound) {
  EXPECT_EQ(kpl_filters::ASCII85Decode(std::string(1000, 'z') + "~>", 10), std::string(10, '\0'));
  EXPECT_EQ(kpl_filters::ASCII85Decode("87cURD]i,\"Ebo7~>", 5), "Hello");
}

}  // namespace
