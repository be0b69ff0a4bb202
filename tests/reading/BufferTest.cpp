// TKPLBuffer over each kind of source: reads, distances, position rules.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "reading/CorvidPDFLibraryBuffer.h"

namespace {

// The name labels the instantiation. attach points a buffer at the shared text, except for Stream,
// whose attach is null.
struct SourceCase {
  const char* name;
  std::function<void(TKPLBuffer&, const std::string&)> attach;
};

// data is 3023 bytes: "begincmap\n" (0 to 9), 3000 spaces (10 to 3009), "x<>" (3010 to 3012) and
// ten 'z' (3013 to 3022).
class BufferSources : public ::testing::TestWithParam<SourceCase> {
 protected:
  std::string data =
      std::string("begincmap\n") + std::string(3000, ' ') + "x<>" + std::string(10, 'z');
  std::stringstream stream{data};
  void Attach(TKPLBuffer& b) {
    // The stream source needs the fixture's own stringstream member, which a lambda in the
    // parameter list cannot reach.
    if (std::string(GetParam().name) == "Stream") {
      b.SetStreamSource(&stream);
    } else {
      GetParam().attach(b, data);
    }
  }
};

TEST_P(BufferSources, ReadsAndMeasuresDistances) {
  TKPLBuffer b;
  Attach(b);
  ASSERT_EQ(b.BufferLength(), static_cast<std::int64_t>(data.size()));
  EXPECT_EQ(b.ReadAnsiString(5), "begin");
  EXPECT_EQ(b.ReadByte(), 'c');
  EXPECT_EQ(b.Position(), 6);
  // From position 6, the newline is at 9, so its distance is 3; 'x' at 3010 gives 3004.
  EXPECT_EQ(b.DistanceToByte('\n'), 3);
  EXPECT_EQ(b.DistanceToByte('x'), 3004);  // found beyond the first 1024-byte chunk
  EXPECT_EQ(b.DistanceToByte('#'), -1);
  EXPECT_EQ(b.Position(), 6);
  b.SetPosition(10);
  // From 10, the first non-space is 'x' at 3010, giving 3000. The first byte outside " x<" is '>'
  // at 3012, giving 3002. The '<' at 3011 is 3001 bytes away, past the look-ahead, so the result
  // is -1.
  EXPECT_EQ(b.DistanceToOtherByte(' '), 3000);
  EXPECT_EQ(b.DistanceToOtherBytes(" x<"), 3002);
  EXPECT_EQ(b.DistanceToAnyByte("<>"), -1);  // beyond the 1024-byte look-ahead
  b.SetPosition(3005);
  // From 3005, the '<' at 3011 is 6 bytes away. The byte at 3005 is a space, not 'z', so the
  // distance is 0.
  EXPECT_EQ(b.DistanceToAnyByte("<>"), 6);
  EXPECT_EQ(b.DistanceToOtherByte('z'), 0);
  b.SetPosition(b.BufferLength() - 2);
  // Only 'z' bytes remain, so no other byte is found.
  EXPECT_EQ(b.DistanceToOtherByte('z'), -1);
  // A read longer than what remains returns only the two bytes left. Past the end, ReadByte gives
  // 0 and ReadByteArray gives an empty array.
  TKPLByteArray tail = b.ReadByteArray(100);
  EXPECT_EQ(tail.size(), 2u);
  EXPECT_EQ(b.ReadByte(), 0);
  EXPECT_TRUE(b.ReadByteArray(5).empty());
  EXPECT_EQ(b.ReadAnsiString(-3), "");
  b.SetPosition(-1);
  // A position past the end is clamped to BufferLength.
  b.SetPosition(b.BufferLength() + 1);
  EXPECT_EQ(b.Position(), b.BufferLength());
}

INSTANTIATE_TEST_SUITE_P(AllSources, BufferSources,
                         ::testing::Values(SourceCase{"AnsiString",
                                                      [](TKPLBuffer& b, const std::string& d) {
                                                        b.SetAnsiStringSource(d);
                                                      }},
                                           SourceCase{"ByteArray",
                                                      [](TKPLBuffer& b, const std::string& d) {
                                                        b.SetByteArraySource(
                                                            TKPLByteArray(d.begin(), d.end()));
                                                      }},
                                           SourceCase{"Pointer",
                                                      [](TKPLBuffer& b, const std::string& d) {
                                                        b.SetPointerSource(
                                                            d.data(),
                                                            static_cast<std::int64_t>(d.size()));
                                                      }},
                                           SourceCase{"Stream", nullptr}),
                         [](const auto& i) { return std::string(i.param.name); });

// A buffer with no source set is an empty byte array: reads give 0 and searches give -1.
TEST(Buffer, FreshBufferIsAnEmptyByteArray) {
  TKPLBuffer b;
  EXPECT_EQ(b.SourceType(), bsByteArray);
  EXPECT_EQ(b.BufferLength(), 0);
  EXPECT_EQ(b.ReadByte(), 0);
  EXPECT_EQ(b.DistanceToByte(0), -1);
}

// On a string source the length grows, padding with zero bytes, and a negative length is ignored.
// On a pointer source it can only shrink: 100 stays 4, and 2 cuts reads to "01".
TEST(Buffer, BufferLengthResizesOrClamps) {
  TKPLBuffer b;
  b.SetAnsiStringSource("abc");
  b.SetBufferLength(5);
  EXPECT_EQ(b.ReadAnsiString(10), std::string("abc\0\0", 5));
  b.SetBufferLength(-1);
  EXPECT_EQ(b.BufferLength(), 5);
  const char block[] = "0123";
  b.SetPointerSource(block, 4);
  b.SetBufferLength(100);
  EXPECT_EQ(b.BufferLength(), 4);
  b.SetBufferLength(2);
  EXPECT_EQ(b.ReadAnsiString(10), "01");
}

TEST(Buffer, OwnsAStreamOnlyWhenTold) {
  TKPLBuffer b;
  // With true, the buffer takes the stream and frees it when SetAnsiStringSource replaces the
  // source.
  b.SetStreamSource(new std::stringstream("owned"),
                    true);  // freed by the buffer (checked under ASan)
  EXPECT_EQ(b.ReadAnsiString(5), "owned");
  b.SetAnsiStringSource("next");
  EXPECT_EQ(b.SourceType(), bsAnsiString);
}

}  // namespace
