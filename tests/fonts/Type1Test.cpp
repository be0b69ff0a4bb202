// Built-in encodings of embedded Type 1 and CFF programs, on synthetic
// programs built here and on hostile variants of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fonts/CorvidPDFLibraryFontConst.h"
#include "fonts/CorvidPDFLibraryTrueTypeParser.h"
#include "fonts/CorvidPDFLibraryType1.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

// --- Type 1 ----------------------------------------------------------------------

std::string EexecEncrypt(const std::string& plain) {
  // This is the Type 1 eexec cipher. Four leading bytes are encrypted ahead of the text because a
  // decoder discards the first four decrypted bytes. The key is updated from each cipher byte, not
  // from the plain byte.
  std::uint16_t r = 55665;
  std::string out;
  for (char ch : "\x11\x22\x33\x44" + plain) {
    unsigned char c = static_cast<unsigned char>(ch) ^ (r >> 8);
    out.push_back(static_cast<char>(c));
    r = static_cast<std::uint16_t>((std::uint32_t{c} + r) * 52845u + 22719u);
  }
  return out;
}

std::string ToHex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    out += digits[c >> 4];
    out += digits[c & 15];
    // A newline follows every 32 bytes, which is 64 hex digits, so the loader must skip whitespace
    // inside hex data.
    if (i % 32 == 31) out += '\n';
  }
  return out;
}

const std::string kPrivate =
    "dup /Private 8 dict dup begin /RD{string currentfile exch readstring pop}executeonly def end";

std::string ClearText(const std::string& encoding) {
  // The comment line and the Notice string, whose parentheses are nested, mention Encoding only as
  // text. The tests expect neither to be read as the encoding; the real one comes from the
  // argument, spliced in before eexec.
  return "%!PS-AdobeFont-1.0: TestFont 001.000\n"
         "% (a comment with /Encoding in it)\n"
         "12 dict begin\n/FontInfo 2 dict dup begin /Notice (Encoding (nested) string) readonly "
         "def end readonly def\n"
         "/FontName /TestFont def\n/PaintType 0 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly "
         "def\n" +
         encoding + "currentdict end\ncurrentfile eexec\n";
}

// The array includes out-of-range code 300, code 0 and a uni-style name, covering bounds rejection
// and names at both ends of the code range.
const std::string kArrayEncoding =
    "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
    "dup 65 /A put\ndup 66 /B put\ndup 0 /Gamma put\ndup 300 /toolarge put\n"
    "dup 97 /uni0041 put\ndup 255 /ydieresis put\nreadonly def\n";

std::string Pfa(const std::string& encoding, bool hex) {
  std::string enc = EexecEncrypt(kPrivate);
  // Hex or binary eexec data is followed by a run of zeros and cleartomark, as in a PFA file.
  return ClearText(encoding) + (hex ? ToHex(enc) : enc) + "\n" + std::string(64, '0') +
         "\ncleartomark\n";
}

std::string PfbSegment(int type, const std::string& body) {
  // A PFB segment is a 0x80 marker, a type byte, a four-byte little-endian length and then the
  // body.
  std::string s = "\x80";
  s += static_cast<char>(type);
  std::uint32_t n = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) s += static_cast<char>(n >> (8 * i) & 0xff);
  return s + body;
}

std::string Pfb(const std::string& encoding) {
  // Clear text goes in a type 1 segment and the encrypted private part in a type 2 segment, and
  // "\x80\x03" ends the file.
  return PfbSegment(1, ClearText(encoding)) + PfbSegment(2, EexecEncrypt(kPrivate)) +
         PfbSegment(1, std::string(64, '0') + "\ncleartomark\n") + "\x80\x03";
}

void ExpectArrayEncoding(const TPDFType1Decoder& d) {
  const TPDFCharsetNames& names = d.GetEncoding();
  EXPECT_EQ(names[65], "A");
  EXPECT_EQ(names[66], "B");
  EXPECT_EQ(names[0], "Gamma");
  EXPECT_EQ(names[97], "uni0041");
  EXPECT_EQ(names[255], "ydieresis");
  // Codes the array does not list keep their StandardEncoding names.
  EXPECT_EQ(names[39], "quoteright");
  EXPECT_EQ(names[96], "quoteleft");
  EXPECT_EQ(names[1], ".notdef");
}

// The same encoding must be read identically from binary PFA, hex PFA and PFB framing.
TEST(Type1Program, ArrayEncodingInEveryFraming) {
  struct Case {
    const char* Label;
    std::string Program;
  } cases[] = {{"binary", Pfa(kArrayEncoding, false)},
               {"hex", Pfa(kArrayEncoding, true)},
               {"pfb", Pfb(kArrayEncoding)}};
  for (const Case& c : cases) {
    TPDFType1Decoder d;
    ASSERT_TRUE(d.LoadFromType1(c.Program)) << c.Label;
    EXPECT_TRUE(d.Loaded());
    EXPECT_FALSE(d.IsCFF());
    EXPECT_EQ(d.FontName(), "TestFont") << c.Label;
    ExpectArrayEncoding(d);
  }
}

TEST(Type1Program, StandardOrUnknownEncodingKeepsStandardNames) {
  TPDFCharsetNames standard;
  FillEncodingNames(peStandard, standard);
  // A named predefined encoding, ISOLatin1Encoding included, and a program with no /Encoding at
  // all all yield plain StandardEncoding names.
  for (const std::string& enc : {std::string("/Encoding StandardEncoding def\n"),
                                 std::string("/Encoding ISOLatin1Encoding def\n"), std::string()}) {
    TPDFType1Decoder d;
    ASSERT_TRUE(d.LoadFromType1(Pfa(enc, false))) << enc;
    EXPECT_EQ(d.GetEncoding(), standard) << enc;
  }
}

TEST(Type1Program, MalformedProgramsSetNoNames) {
  std::string good = Pfa(kArrayEncoding, false);
  std::string pfb = Pfb(kArrayEncoding);
  std::string badLength = pfb;
  // Bytes 2 to 5 are the first segment's little-endian length. Setting the low byte to 0xff and
  // the high byte to 0x7f declares a length far beyond the data.
  badLength[2] = '\xff';
  badLength[5] = '\x7f';
  struct Case {
    const char* Label;
    std::string Program;
  } cases[] = {
      {"empty", ""},
      {"no eexec", ClearText(kArrayEncoding).substr(0, 200)},
      {"nothing after eexec", ClearText(kArrayEncoding)},
      {"not a private dict", ClearText(kArrayEncoding) + EexecEncrypt("garbage garbage garbage")},
      {"plain text after eexec", ClearText(kArrayEncoding) + kPrivate},
      {"pfb segment past end", badLength},
      {"pfb truncated header", pfb.substr(0, 4)},
      {"pfb unknown segment", PfbSegment(7, "x")},
      {"pfb cut in clear text", pfb.substr(0, 100)},
  };
  for (const Case& c : cases) {
    TPDFType1Decoder d;
    EXPECT_FALSE(d.LoadFromType1(c.Program)) << c.Label;
    EXPECT_FALSE(d.Loaded());
    // A rejected program must leave every one of the 256 names empty, not partly filled.
    for (const auto& name : d.GetEncoding()) EXPECT_EQ(name, "") << c.Label;
  }
  // Every prefix of a good program: no crash, and either dropped or named.
  for (std::size_t n = 0; n <= good.size(); n += 7) {
    TPDFType1Decoder d;
    if (!d.LoadFromType1(good.substr(0, n))) {
      // A rejected prefix must leave code 65 empty, even though the clear text may already have
      // shown dup 65 /A.
      EXPECT_EQ(d.GetEncoding()[65], "") << n;
    }
  }
}

// The encrypted part is decrypted only until the private dictionary shows:
// the key is found wherever it lies, also across the pieces the decryption
// is searched in, and a long part without it drops the program.
TEST(Type1Program, PrivateDictionaryFoundAnywhereInALongEncryptedPart) {
  const std::string filler = "/CharStrings 1 dict dup begin ";
  for (bool hex : {false, true}) {
    // The lead lengths move where /Private begins in the decrypted text, including just below, at
    // and just past 512 and 1024 bytes, plus a position far beyond them.
    for (std::size_t lead : {0, 1, 500, 505, 508, 509, 511, 512, 1020, 1024, 5000}) {
      std::string plain = std::string(lead, ' ') + kPrivate + " " + filler + std::string(3000, 'x');
      std::string enc = EexecEncrypt(plain);
      TPDFType1Decoder d;
      ASSERT_TRUE(d.LoadFromType1(ClearText(kArrayEncoding) + (hex ? ToHex(enc) : enc)))
          << lead << (hex ? " hex" : " binary");
      ExpectArrayEncoding(d);
    }
    // More than 5000 bytes end with an incomplete "/Privat", so the key never appears and the load
    // must fail.
    std::string enc = EexecEncrypt(filler + std::string(5000, 'x') + "/Privat");
    TPDFType1Decoder d;
    EXPECT_FALSE(d.LoadFromType1(ClearText(kArrayEncoding) + (hex ? ToHex(enc) : enc)));
  }
}

TEST(Type1Program, HostileEncodingTokens) {
  // The entries test an overflowing code, a negative code, a missing code, two names for one code,
  // a parenthesised string, an empty name and an entry placed after def.
  std::string enc =
      "/Encoding 256 array\ndup 99999999999999999999 /x put\ndup -1 /y put\ndup /z put\n"
      "dup 65 /A /B put\n(unterminated ) string) dup 66 /beta put\ndup 67 / put\nreadonly def\n"
      "dup 68 /late put\n";
  TPDFType1Decoder d;
  ASSERT_TRUE(d.LoadFromType1(Pfa(enc, false)));
  const TPDFCharsetNames& names = d.GetEncoding();
  EXPECT_EQ(names[65], "A");  // "dup 65 /A /B put" is not an entry
  // The parenthesised string closes at its first ')', and the dup 66 /beta put after it is still
  // read.
  EXPECT_EQ(names[66], "beta");
  EXPECT_EQ(names[67], "C");  // an empty name is not an entry
  EXPECT_EQ(names[68], "D");  // after "def" the encoding is complete
}

// An embedded Type 1 font whose program encoding maps 65 to A and 66 to B,
// with /Differences [65 /B]: both codes end up as B.
TEST(Type1Program, DifferencesOverProgramEncoding) {
  TPDFType1Decoder d;
  ASSERT_TRUE(d.LoadFromType1(Pfa(kArrayEncoding, false)));
  // A copy is taken so that ApplyDifferences changes only the local names, not the decoder's
  // encoding.
  TPDFCharsetNames names = d.GetEncoding();
  TPDFStructure store;
  TPDFArray* diffs = store.NewArray();
  diffs->Add(store.NewNumeric(65));
  diffs->Add(store.NewName("B"));
  ApplyDifferences(names, diffs);
  TPDFCharsetWide texts;
  NamesToUnicode(names, texts);
  EXPECT_EQ(names[65], "B");
  EXPECT_EQ(names[66], "B");
  EXPECT_EQ(texts[65], u"B");
  EXPECT_EQ(texts[66], u"B");
  EXPECT_EQ(texts[97], u"A");  // uni0041, a Unicode glyph name
}

// --- CFF ------------------------------------------------------------------------------

// Builds a small CFF program: glyph names (after .notdef) as custom strings
// or standard strings, a custom charset and the given encoding bytes.
struct CffBuilder {
  // The charset lists these names for glyphs 1 upward; glyph 0 is always .notdef.
  std::vector<std::string> Glyphs;  // glyph 1.. names
  std::string EncodingBytes;        // empty: use EncodingOperand
  int EncodingOperand = -1;         // -1: no /Encoding operator
  bool CIDKeyed = false;
  int CharsetFormat = 0;

  // A CFF INDEX is a two-byte big-endian count, then offSize 4 and count + 1 offsets starting at
  // 1. An empty INDEX is the count alone.
  static std::string Index(const std::vector<std::string>& items) {
    std::string out;
    out += static_cast<char>(items.size() >> 8);
    out += static_cast<char>(items.size() & 0xff);
    if (items.empty()) return out;
    out += '\x04';
    std::uint32_t off = 1;
    auto put = [&](std::uint32_t v) {
      for (int i = 3; i >= 0; --i) out += static_cast<char>(v >> (8 * i) & 0xff);
    };
    put(off);
    for (const auto& item : items) put(off += static_cast<std::uint32_t>(item.size()));
    for (const auto& item : items) out += item;
    return out;
  }
  static std::string Int32(std::int32_t v) {
    // Operator byte 29 introduces a five-byte integer operand, so each operand has a fixed size
    // whatever its value.
    std::string s = "\x1d";
    for (int i = 3; i >= 0; --i)
      s += static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i) & 0xff);
    return s;
  }
  static int StandardSid(const std::string& name) {
    // Standard string IDs run from 0 to 390, and names outside them get no standard ID.
    for (int sid = 0; sid < 391; ++sid)
      if (CFFStandardString(sid) == name) return sid;
    return -1;
  }

  std::string Build() const {
    // The header gives major version 1, minor 0, header size 4 and offset size 4.
    std::string header("\x01\x00\x04\x04", 4);
    std::string names = Index({"Test"});
    std::vector<std::string> strings;
    std::vector<int> sids;
    for (const auto& g : Glyphs) {
      int sid = StandardSid(g);
      if (sid < 0) {
        // Custom names take IDs from 391 upward, in the order they are added to the String INDEX.
        sid = 391 + static_cast<int>(strings.size());
        strings.push_back(g);
      }
      sids.push_back(sid);
    }
    std::string stringIndex = Index(strings);
    std::string gsubrs = Index({});
    std::string charset;
    if (CharsetFormat == 0) {
      charset += '\0';
      for (int sid : sids) {
        charset += static_cast<char>(sid >> 8);
        charset += static_cast<char>(sid & 0xff);
      }
    } else {  // format 2: one range per glyph
      charset += '\x02';
      for (int sid : sids) {
        charset += static_cast<char>(sid >> 8);
        charset += static_cast<char>(sid & 0xff);
        // Each range has nLeft 0, so it covers exactly one glyph.
        charset += std::string("\0\0", 2);
      }
    }
    std::vector<std::string> charStrings(Glyphs.size() + 1, "\x0e");  // endchar
    std::string charStringsIndex = Index(charStrings);
    // Top DICT with fixed-size operands, so its size is known up front.
    auto topDict = [&](std::int32_t charsetOff, std::int32_t encOff, std::int32_t csOff) {
      std::string d;
      // The ROS operator (12 30) with three operands is what marks the program as CID-keyed.
      if (CIDKeyed) d += Int32(391) + Int32(392) + Int32(0) + "\x0c\x1e";
      d += Int32(charsetOff) + "\x0f";
      // Explicit encoding bytes take priority, and their offset is written. Otherwise a
      // non-negative EncodingOperand is written as the predefined encoding number.
      if (!EncodingBytes.empty())
        d += Int32(encOff) + "\x10";
      else if (EncodingOperand >= 0)
        d += Int32(EncodingOperand) + "\x10";
      d += Int32(csOff) + "\x11";
      return d;
    };
    // Offsets are 5-byte integers, so a Top DICT built with zero offsets has the same size as the
    // final one. This lets every later offset be computed before it is known.
    std::size_t topSize = Index({topDict(0, 0, 0)}).size();
    // The data after the Top DICT is laid out in order: String INDEX, Global Subr INDEX, charset,
    // encoding and CharStrings. The charset starts at the sum of the preceding sizes.
    std::size_t base = header.size() + names.size() + topSize + stringIndex.size() + gsubrs.size();
    std::size_t charsetOff = base;
    std::size_t encOff = charsetOff + charset.size();
    std::size_t csOff = encOff + EncodingBytes.size();
    std::string top =
        Index({topDict(static_cast<std::int32_t>(charsetOff), static_cast<std::int32_t>(encOff),
                       static_cast<std::int32_t>(csOff))});
    return header + names + top + stringIndex + gsubrs + charset + EncodingBytes + charStringsIndex;
  }
};

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

TEST(CffProgram, PredefinedEncodings) {
  TPDFCharsetNames standard;
  FillEncodingNames(peStandard, standard);
  CffBuilder b;
  b.Glyphs = {"A", "B", "myglyph"};
  // No /Encoding operator and operand 0 must both give StandardEncoding names.
  for (int operand : {-1, 0}) {
    b.EncodingOperand = operand;
    TPDFType1Decoder d;
    ASSERT_TRUE(d.LoadFromCFF(b.Build())) << operand;
    EXPECT_TRUE(d.IsCFF());
    EXPECT_EQ(d.FontName(), "Test");
    EXPECT_EQ(d.GetEncoding(), standard) << operand;
  }
  b.EncodingOperand = 1;  // expert encoding: no names
  TPDFType1Decoder d;
  ASSERT_TRUE(d.LoadFromCFF(b.Build()));
  for (const auto& name : d.GetEncoding()) EXPECT_EQ(name, "");
}

TEST(CffProgram, CustomEncodings) {
  struct Case {
    const char* Label;
    std::string Encoding;
    int CharsetFormat;
    std::vector<std::pair<int, std::string>> Expected;
  } cases[] = {
      {"format 0",
       Bytes({0, 3, 65, 66, 200}),
       0,
       {{65, "A"}, {66, "B"}, {200, "myglyph"}, {67, ".notdef"}, {0, ".notdef"}}},
      {"format 0 with supplement bit",
       Bytes({0x80, 2, 70, 71, 1, 72, 0, 34}),
       2,
       {{70, "A"}, {71, "B"}, {72, ".notdef"}}},
      {"format 0, more codes than glyphs",
       Bytes({0, 5, 1, 2, 3, 4, 5}),
       0,
       {{1, "A"}, {3, "myglyph"}, {4, ".notdef"}, {5, ".notdef"}}},
      {"format 1",
       Bytes({1, 2, 65, 1, 250, 0}),
       0,
       {{65, "A"}, {66, "B"}, {250, "myglyph"}, {67, ".notdef"}}},
      {"format 1 past 255", Bytes({1, 1, 254, 5}), 0, {{254, "A"}, {255, "B"}, {0, ".notdef"}}},
      {"format 1 with supplement bit",
       Bytes({0x81, 1, 100, 2, 0}),
       0,
       {{100, "A"}, {102, "myglyph"}}},
      {"unknown format", Bytes({5, 1, 65}), 0, {{65, ".notdef"}}},
  };
  for (const Case& c : cases) {
    CffBuilder b;
    b.Glyphs = {"A", "B", "myglyph"};
    b.EncodingBytes = c.Encoding;
    b.CharsetFormat = c.CharsetFormat;
    TPDFType1Decoder d;
    ASSERT_TRUE(d.LoadFromCFF(b.Build())) << c.Label;
    for (const auto& [code, name] : c.Expected)
      EXPECT_EQ(d.GetEncoding()[code], name) << c.Label << " " << code;
  }
}

TEST(CffProgram, CIDKeyedHasNoEncoding) {
  CffBuilder b;
  b.Glyphs = {"A"};
  b.CIDKeyed = true;
  TPDFType1Decoder d;
  ASSERT_TRUE(d.LoadFromCFF(b.Build()));
  EXPECT_TRUE(d.IsCIDKeyed());
  for (const auto& name : d.GetEncoding()) EXPECT_EQ(name, "");
}

TEST(CffProgram, InsideOpenTypeWrapper) {
  CffBuilder b;
  b.Glyphs = {"A", "B"};
  b.EncodingBytes = Bytes({0, 2, 97, 98});
  std::string cff = b.Build();
  // An sfnt header with tag OTTO, one table, and zero searchRange, entrySelector and rangeShift.
  std::string otf = std::string("OTTO\0\1\0\0\0\0\0\0", 12);
  otf += "CFF ";
  // The record holds checksum 0, offset 28 (a 12-byte header plus one 16-byte table record) and
  // the CFF length.
  std::uint32_t fields[3] = {0, 28, static_cast<std::uint32_t>(cff.size())};
  for (std::uint32_t v : fields)
    for (int i = 3; i >= 0; --i) otf += static_cast<char>(v >> (8 * i) & 0xff);
  otf += cff;
  EXPECT_TRUE(TrueTypeHasCFF(otf));
  TPDFType1Decoder d;
  ASSERT_TRUE(d.LoadFromCFF(otf));
  EXPECT_EQ(d.GetEncoding()[97], "A");
  EXPECT_EQ(d.GetEncoding()[98], "B");
  // A table record pointing outside the data is no table.
  std::string bad = otf.substr(0, otf.size() - 1);
  std::string_view table;
  EXPECT_FALSE(FindTrueTypeTable(bad, "CFF ", table));
  // Twenty bytes cut off the table record itself.
  EXPECT_FALSE(FindTrueTypeTable(otf.substr(0, 20), "CFF ", table));
}

TEST(CffProgram, MalformedProgramsSetNoNames) {
  CffBuilder b;
  b.Glyphs = {"A", "B", "myglyph"};
  b.EncodingBytes = Bytes({0, 3, 65, 66, 200});
  std::string good = b.Build();
  std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"wrong major version", "\x02" + good.substr(1)},
      {"header size too small", good.substr(0, 2) + "\x01" + good.substr(3)},
      {"name index count huge", good.substr(0, 4) + "\xff\xff" + good.substr(6)},
      {"bad offset size", good.substr(0, 6) + "\x09" + good.substr(7)},
  };
  // Every truncation of the program.
  for (std::size_t n = 0; n < good.size(); ++n) cases.emplace_back("truncated", good.substr(0, n));
  for (const auto& [label, program] : cases) {
    TPDFType1Decoder d;
    EXPECT_FALSE(d.LoadFromCFF(program)) << label << " " << program.size();
    for (const auto& name : d.GetEncoding()) ASSERT_EQ(name, "") << label;
  }
  // Every single-byte corruption: never a crash.
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (int v : {0x00, 0x7f, 0xff}) {
      std::string p = good;
      p[i] = static_cast<char>(v);
      TPDFType1Decoder d;
      d.LoadFromCFF(p);
    }
  }
}

TEST(CffProgram, StandardStrings) {
  // Valid IDs run from 0 to 390, and anything outside that range, negative or 391 and up, returns
  // an empty string.
  EXPECT_EQ(CFFStandardString(0), ".notdef");
  EXPECT_EQ(CFFStandardString(1), "space");
  EXPECT_EQ(CFFStandardString(34), "A");
  EXPECT_EQ(CFFStandardString(228), "zcaron");
  EXPECT_EQ(CFFStandardString(390), "Semibold");
  EXPECT_EQ(CFFStandardString(391), "");
  EXPECT_EQ(CFFStandardString(-1), "");
}

}  // namespace
