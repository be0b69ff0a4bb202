// The stream filter chain: /Filter names or arrays, /DecodeParms and /DP,
// references in both, skipped image filters, and the bounds on length and
// number of steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reading/CorvidPDFLibraryFlate.h"
#include "reading/CorvidPDFLibraryStreamDecode.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

std::string Hex(const std::string& data) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : data) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class StreamDecodeTest : public ::testing::Test, public TPDFObjectResolver {
 protected:
  StreamDecodeTest() { store_.OnIndObjLookup = this; }

  TPDFObject* IndObjLookup(std::int32_t num, std::int32_t) override {
    auto it = indirect_.find(num);
    return it == indirect_.end() ? nullptr : it->second;
  }

  // A stream whose dictionary is the given object text.
  TPDFStream* Stream(const std::string& dictText, const std::string& data) {
    TPDFObject* dict = store_.Decode(dictText);
    EXPECT_TRUE(dict->IsDictionary()) << dictText;
    return store_.NewStreamWithDict(data, dict->AsDictionaryObj());
  }

  // Makes "num 0 R" resolve to the object parsed from text.
  void Define(std::int32_t num, const std::string& text) { indirect_[num] = store_.Decode(text); }

  TPDFStructure store_;
  std::map<std::int32_t, TPDFObject*> indirect_;
};

// Predictor 12, 5 columns: two rows of type Up.
const std::string kUpRows = Bytes({2, 1, 2, 3, 4, 5, 2, 1, 1, 1, 1, 1});
const std::string kUpDecoded = Bytes({1, 2, 3, 4, 5, 2, 3, 4, 5, 6});

TEST_F(StreamDecodeTest, FiltersAndParameters) {
  const std::string text = "BT (Hello) Tj ET";
  const std::string flate = kpl_filters::FlateEncode(text);
  const std::string flateUp = kpl_filters::FlateEncode(kUpRows);
  struct Case {
    const char* name;
    std::string dict;
    std::string data;
    std::string expected;
  } cases[] = {
      {"no filter", "<< /Length 5 >>", "plain", "plain"},
      {"single name", "<< /Filter /FlateDecode >>", flate, text},
      {"abbreviated name", "<< /Filter /Fl >>", flate, text},
      {"array in order", "<< /Filter [/ASCIIHexDecode /FlateDecode] >>", Hex(flate) + ">", text},
      {"image filter passes", "<< /Filter /DCTDecode >>", "\xff\xd8jpeg", "\xff\xd8jpeg"},
      {"image filter skipped in a chain", "<< /Filter [/DCTDecode /ASCIIHexDecode] >>", "48 69>",
       "Hi"},
      {"unknown name skipped", "<< /Filter [/NoSuchFilter /AHx] >>", "4869", "Hi"},
      {"non-name items skipped", "<< /Filter [1 (x) /ASCIIHexDecode] >>", "4869", "Hi"},
      {"ASCIIHex odd digit count", "<< /Filter /ASCIIHexDecode >>", "414>", "A@"},
      {"ASCIIHex junk and blanks", "<< /Filter /ASCIIHexDecode >>", "4 1\n4-2>", "AB"},
      // Letters are digits of a pair; a pair with one beyond F is byte 0.
      {"ASCIIHex letters beyond F", "<< /Filter /ASCIIHexDecode >>", "4G41>",
       std::string("\0A", 2)},
      {"ASCIIHex data after the end mark", "<< /Filter /ASCIIHexDecode >>", "41>42", "AB"},
      {"RunLength", "<< /Filter /RunLengthDecode >>", Bytes({1, 'o', 'k', 254, '!', 128}), "ok!!!"},
      {"RunLength without end byte", "<< /Filter /RL >>", Bytes({1, 'o', 'k'}), "ok"},
      {"parameters dictionary",
       "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >> >>", flateUp,
       kUpDecoded},
      {"DP when DecodeParms is absent",
       "<< /Filter /FlateDecode /DP << /Predictor 12 /Columns 5 >> >>", flateUp, kUpDecoded},
      {"DecodeParms wins over DP",
       "<< /Filter /FlateDecode /DP << /Predictor 1 >> /DecodeParms << /Predictor 12 /Columns 5 >> "
       ">>",
       flateUp, kUpDecoded},
      {"parameters array by position",
       "<< /Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 5 "
       ">>] >>",
       Hex(flateUp), kUpDecoded},
      {"dictionary belongs to the first filter only",
       "<< /Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms << /Predictor 12 /Columns 5 >> >>",
       Hex(flateUp), kUpRows},
      {"type byte 7 leaves rows", "<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 2 >> >>",
       kpl_filters::FlateEncode(Bytes({7, 1, 2, 7, 3, 4})), Bytes({1, 2, 3, 4})},
      {"non-numeric parameter takes the default",
       "<< /Filter /Fl /DecodeParms << /Predictor /Twelve /Columns 5 >> >>", flateUp, kUpRows},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Stream(c.dict, c.data)->GetDecodedStream(), c.expected) << c.name;
}

TEST_F(StreamDecodeTest, Ascii85ThenFlateDecodesInThatOrder) {
  const std::string flate = kpl_filters::FlateEncode("Hello, chained filters");
  // ASCII85 of it: groups of four bytes, the last one partial, one per line.
  std::string a85;
  for (std::size_t i = 0; i < flate.size(); i += 4) {
    const std::size_t n = std::min<std::size_t>(4, flate.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k)
      v = (v << 8) | (k < n ? static_cast<unsigned char>(flate[i + k]) : 0u);
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    a85.append(group, n + 1);
    a85 += '\n';
  }
  a85 += "~>";
  EXPECT_EQ(Stream("<< /Filter [/ASCII85Decode /FlateDecode] >>", a85)->GetDecodedStream(),
            "Hello, chained filters");
  // The other order does not decode.
  EXPECT_NE(Stream("<< /Filter [/FlateDecode /ASCII85Decode] >>", a85)->GetDecodedStream(),
            "Hello, chained filters");
}

TEST_F(StreamDecodeTest, ReferencesAreFollowed) {
  const std::string flateUp = kpl_filters::FlateEncode(kUpRows);
  Define(10, "/FlateDecode");
  Define(11, "[/FlateDecode]");
  Define(12, "<< /Predictor 12 /Columns 5 >>");
  Define(13, "12");
  Define(14, "5");
  struct Case {
    const char* name;
    std::string dict;
    std::string expected;
  } cases[] = {
      {"filter name by reference", "<< /Filter 10 0 R /DecodeParms 12 0 R >>", kUpDecoded},
      {"filter array by reference", "<< /Filter 11 0 R /DP 12 0 R >>", kUpDecoded},
      {"array item by reference",
       "<< /Filter [10 0 R] /DecodeParms [<< /Predictor 13 0 R /Columns 14 0 R >>] >>", kUpDecoded},
      // References inside the parameters array are not followed.
      {"parameters array item by reference", "<< /Filter [10 0 R] /DecodeParms [12 0 R] >>",
       kUpRows},
      {"missing object", "<< /Filter 99 0 R >>", flateUp},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Stream(c.dict, flateUp)->GetDecodedStream(), c.expected) << c.name;

  // With a lookup, references go through it instead of the store's handler.
  TPDFStream* s = Stream("<< /Filter 50 0 R >>", flateUp);
  EXPECT_EQ(s->GetDecodedStream(), flateUp);
  TPDFObject* flateName = store_.NewName("FlateDecode");
  std::vector<std::int32_t> asked;
  TPDFLookupResolver lookup([&](std::int32_t num, std::int32_t) -> TPDFObject* {
    asked.push_back(num);
    return num == 50 ? flateName : nullptr;
  });
  EXPECT_EQ(s->GetDecodedStreamWithLookup(lookup), kUpRows);
  EXPECT_EQ(asked, std::vector<std::int32_t>{50});
}

TEST_F(StreamDecodeTest, LzwParameters) {
  // "-----A---B" with early change; without it the same codes read
  // differently only once the width switches, so a short text decodes the
  // same both ways.
  const std::string lzw = Bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01});
  EXPECT_EQ(Stream("<< /Filter /LZWDecode >>", lzw)->GetDecodedStream(), "-----A---B");
  EXPECT_EQ(Stream("<< /Filter /LZW /DecodeParms << /EarlyChange 0 >> >>", lzw)->GetDecodedStream(),
            "-----A---B");
  // TIFF predictor after LZW: codes 256 1 2 3 4 257 with 2 columns.
  const std::string rows = Bytes({0x80, 0x00, 0x40, 0x40, 0x30, 0x24, 0x04});
  EXPECT_EQ(Stream("<< /Filter /LZWDecode /DecodeParms << /Predictor 2 /Columns 2 >> >>", rows)
                ->GetDecodedStream(),
            Bytes({1, 3, 3, 7}));
}

TEST_F(StreamDecodeTest, BoundsOnOutputAndChainLength) {
  const std::string bomb = kpl_filters::FlateEncode(std::string(1 << 20, 'a'));
  TPDFStream* s = Stream("<< /Filter /FlateDecode >>", bomb);
  EXPECT_EQ(kpl_filters::DecodeStreamData(*s, nullptr, 1000), std::string(1000, 'a'));
  // RunLength maps FF FF ... onto itself, so the second step keeps the
  // bounded length.
  TPDFStream* rl = Stream("<< /Filter [/RL /RL] >>", Bytes({129, 0xFF, 129, 0xFF, 129, 0xFF}));
  EXPECT_EQ(kpl_filters::DecodeStreamData(*rl, nullptr, 200), std::string(200, '\xff'));

  // Only the first kMaxStreamFilters filters run: 32 pass-through entries
  // push the ASCIIHex step beyond the bound.
  std::string filters;
  for (int i = 0; i < kpl_limits::kMaxStreamFilters; ++i) filters += "/Crypt ";
  EXPECT_EQ(Stream("<< /Filter [" + filters + "/AHx] >>", "4869>")->GetDecodedStream(), "4869>");
  filters.resize(filters.size() - 7);
  EXPECT_EQ(Stream("<< /Filter [" + filters + "/AHx] >>", "4869>")->GetDecodedStream(), "Hi");
}

// Appending the decoded data gives GetDecodedStream's bytes behind what the
// string held, cut where it reaches the bound; every way through the filters
// (none, one FlateDecode, a predictor, a chain) and a borrowed data view.
TEST_F(StreamDecodeTest, AppendingDecodedDataMatchesDecoding) {
  const std::string text = "BT /F1 12 Tf 72 700 Td (Appended) Tj ET";
  struct Case {
    const char* dict;
    std::string data;
  };
  const std::vector<Case> cases = {
      {"<< >>", text},
      {"<< /Filter /FlateDecode >>", kpl_filters::FlateEncode(text)},
      {"<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 5 >> >>",
       kpl_filters::FlateEncode(kUpRows)},
      {"<< /Filter [/AHx /Fl] >>", Hex(kpl_filters::FlateEncode(text)) + ">"},
  };
  for (const Case& c : cases) {
    for (const bool borrowed : {false, true}) {
      TPDFStream* s = Stream(c.dict, borrowed ? std::string() : c.data);
      if (borrowed) s->SetStreamView(c.data);
      const std::string whole = s->GetDecodedStream();
      ASSERT_FALSE(whole.empty()) << c.dict;
      for (const std::size_t bound :
           {std::size_t{2}, std::size_t{3}, std::size_t{9}, std::size_t{1000}}) {
        std::string out = "q\n ";
        s->AppendDecodedStream(out, bound);
        const std::size_t keep = bound > 3 ? std::min(bound - 3, whole.size()) : 0;
        EXPECT_EQ(out, "q\n " + whole.substr(0, keep)) << c.dict << " " << bound;
      }
    }
  }
}

// Reading the decoded data in pieces gives the bytes AppendDecodedStream
// gives, cut at the same bound, whatever the pieces' size: the last
// FlateDecode inflating as it is read (alone, behind another filter, damaged,
// cut short) and every other chain decoded whole.
TEST_F(StreamDecodeTest, ReadingInPiecesMatchesAppending) {
  std::string text;
  for (int k = 0; k < 3000; ++k) text += "BT /F1 12 Tf 72 " + std::to_string(k) + " Td (Read) Tj ET\n";
  const std::string flate = kpl_filters::FlateEncode(text);
  struct Case {
    const char* dict;
    std::string data;
  };
  const std::vector<Case> cases = {
      {"<< >>", text},
      {"<< /Filter /FlateDecode >>", flate},
      {"<< /Filter [/FlateDecode /FlateDecode] >>", kpl_filters::FlateEncode(flate)},
      {"<< /Filter [/AHx /Fl] >>", Hex(flate) + ">"},
      {"<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 5 >> >>",
       kpl_filters::FlateEncode(kUpRows)},
      {"<< /Filter [/Fl /AHx] >>", kpl_filters::FlateEncode(Hex(text) + ">")},
      {"<< /Filter /FlateDecode >>", flate.substr(0, flate.size() / 2)},
      {"<< /Filter /FlateDecode >>", flate.substr(0, flate.size() / 2) + "garbage"},
      {"<< /Filter /FlateDecode >>", "not zlib at all"},
  };
  for (const Case& c : cases) {
    for (const std::size_t bound : {std::size_t{5}, std::size_t{70000}, SIZE_MAX}) {
      std::string expected;
      Stream(c.dict, c.data)->AppendDecodedStream(expected, bound);
      for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
        std::unique_ptr<TKPLByteReader> reader = Stream(c.dict, c.data)->DecodedReader(bound);
        std::string got;
        while (reader->ReadTo(got, piece) > 0) {
        }
        EXPECT_EQ(got, expected) << c.dict << " " << c.data.size() << " " << bound << " " << piece;
      }
    }
  }
}

}  // namespace
