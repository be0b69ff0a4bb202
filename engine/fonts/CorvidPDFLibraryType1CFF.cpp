// CFF side of TPDFType1Decoder: the built-in encoding of a Compact Font
// Format program (Adobe Technical Note #5176).
#include <cstdint>
#include <optional>
#include <vector>

#include "fonts/CorvidPDFLibraryTrueTypeParser.h"
#include "fonts/CorvidPDFLibraryType1.h"

namespace {

// The CFF standard strings (SIDs 0..390).
constexpr std::string_view kCFFStandardStrings[391] = {
    ".notdef",
    "space",
    "exclam",
    "quotedbl",
    "numbersign",
    "dollar",
    "percent",
    "ampersand",
    "quoteright",
    "parenleft",
    "parenright",
    "asterisk",
    "plus",
    "comma",
    "hyphen",
    "period",
    "slash",
    "zero",
    "one",
    "two",
    "three",
    "four",
    "five",
    "six",
    "seven",
    "eight",
    "nine",
    "colon",
    "semicolon",
    "less",
    "equal",
    "greater",
    "question",
    "at",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",
    "X",
    "Y",
    "Z",
    "bracketleft",
    "backslash",
    "bracketright",
    "asciicircum",
    "underscore",
    "quoteleft",
    "a",
    "b",
    "c",
    "d",
    "e",
    "f",
    "g",
    "h",
    "i",
    "j",
    "k",
    "l",
    "m",
    "n",
    "o",
    "p",
    "q",
    "r",
    "s",
    "t",
    "u",
    "v",
    "w",
    "x",
    "y",
    "z",
    "braceleft",
    "bar",
    "braceright",
    "asciitilde",
    "exclamdown",
    "cent",
    "sterling",
    "fraction",
    "yen",
    "florin",
    "section",
    "currency",
    "quotesingle",
    "quotedblleft",
    "guillemotleft",
    "guilsinglleft",
    "guilsinglright",
    "fi",
    "fl",
    "endash",
    "dagger",
    "daggerdbl",
    "periodcentered",
    "paragraph",
    "bullet",
    "quotesinglbase",
    "quotedblbase",
    "quotedblright",
    "guillemotright",
    "ellipsis",
    "perthousand",
    "questiondown",
    "grave",
    "acute",
    "circumflex",
    "tilde",
    "macron",
    "breve",
    "dotaccent",
    "dieresis",
    "ring",
    "cedilla",
    "hungarumlaut",
    "ogonek",
    "caron",
    "emdash",
    "AE",
    "ordfeminine",
    "Lslash",
    "Oslash",
    "OE",
    "ordmasculine",
    "ae",
    "dotlessi",
    "lslash",
    "oslash",
    "oe",
    "germandbls",
    "onesuperior",
    "logicalnot",
    "mu",
    "trademark",
    "Eth",
    "onehalf",
    "plusminus",
    "Thorn",
    "onequarter",
    "divide",
    "brokenbar",
    "degree",
    "thorn",
    "threequarters",
    "twosuperior",
    "registered",
    "minus",
    "eth",
    "multiply",
    "threesuperior",
    "copyright",
    "Aacute",
    "Acircumflex",
    "Adieresis",
    "Agrave",
    "Aring",
    "Atilde",
    "Ccedilla",
    "Eacute",
    "Ecircumflex",
    "Edieresis",
    "Egrave",
    "Iacute",
    "Icircumflex",
    "Idieresis",
    "Igrave",
    "Ntilde",
    "Oacute",
    "Ocircumflex",
    "Odieresis",
    "Ograve",
    "Otilde",
    "Scaron",
    "Uacute",
    "Ucircumflex",
    "Udieresis",
    "Ugrave",
    "Yacute",
    "Ydieresis",
    "Zcaron",
    "aacute",
    "acircumflex",
    "adieresis",
    "agrave",
    "aring",
    "atilde",
    "ccedilla",
    "eacute",
    "ecircumflex",
    "edieresis",
    "egrave",
    "iacute",
    "icircumflex",
    "idieresis",
    "igrave",
    "ntilde",
    "oacute",
    "ocircumflex",
    "odieresis",
    "ograve",
    "otilde",
    "scaron",
    "uacute",
    "ucircumflex",
    "udieresis",
    "ugrave",
    "yacute",
    "ydieresis",
    "zcaron",
    "exclamsmall",
    "Hungarumlautsmall",
    "dollaroldstyle",
    "dollarsuperior",
    "ampersandsmall",
    "Acutesmall",
    "parenleftsuperior",
    "parenrightsuperior",
    "twodotenleader",
    "onedotenleader",
    "zerooldstyle",
    "oneoldstyle",
    "twooldstyle",
    "threeoldstyle",
    "fouroldstyle",
    "fiveoldstyle",
    "sixoldstyle",
    "sevenoldstyle",
    "eightoldstyle",
    "nineoldstyle",
    "commasuperior",
    "threequartersemdash",
    "periodsuperior",
    "questionsmall",
    "asuperior",
    "bsuperior",
    "centsuperior",
    "dsuperior",
    "esuperior",
    "isuperior",
    "lsuperior",
    "msuperior",
    "nsuperior",
    "osuperior",
    "rsuperior",
    "ssuperior",
    "tsuperior",
    "ff",
    "ffi",
    "ffl",
    "parenleftinferior",
    "parenrightinferior",
    "Circumflexsmall",
    "hyphensuperior",
    "Gravesmall",
    "Asmall",
    "Bsmall",
    "Csmall",
    "Dsmall",
    "Esmall",
    "Fsmall",
    "Gsmall",
    "Hsmall",
    "Ismall",
    "Jsmall",
    "Ksmall",
    "Lsmall",
    "Msmall",
    "Nsmall",
    "Osmall",
    "Psmall",
    "Qsmall",
    "Rsmall",
    "Ssmall",
    "Tsmall",
    "Usmall",
    "Vsmall",
    "Wsmall",
    "Xsmall",
    "Ysmall",
    "Zsmall",
    "colonmonetary",
    "onefitted",
    "rupiah",
    "Tildesmall",
    "exclamdownsmall",
    "centoldstyle",
    "Lslashsmall",
    "Scaronsmall",
    "Zcaronsmall",
    "Dieresissmall",
    "Brevesmall",
    "Caronsmall",
    "Dotaccentsmall",
    "Macronsmall",
    "figuredash",
    "hypheninferior",
    "Ogoneksmall",
    "Ringsmall",
    "Cedillasmall",
    "questiondownsmall",
    "oneeighth",
    "threeeighths",
    "fiveeighths",
    "seveneighths",
    "onethird",
    "twothirds",
    "zerosuperior",
    "foursuperior",
    "fivesuperior",
    "sixsuperior",
    "sevensuperior",
    "eightsuperior",
    "ninesuperior",
    "zeroinferior",
    "oneinferior",
    "twoinferior",
    "threeinferior",
    "fourinferior",
    "fiveinferior",
    "sixinferior",
    "seveninferior",
    "eightinferior",
    "nineinferior",
    "centinferior",
    "dollarinferior",
    "periodinferior",
    "commainferior",
    "Agravesmall",
    "Aacutesmall",
    "Acircumflexsmall",
    "Atildesmall",
    "Adieresissmall",
    "Aringsmall",
    "AEsmall",
    "Ccedillasmall",
    "Egravesmall",
    "Eacutesmall",
    "Ecircumflexsmall",
    "Edieresissmall",
    "Igravesmall",
    "Iacutesmall",
    "Icircumflexsmall",
    "Idieresissmall",
    "Ethsmall",
    "Ntildesmall",
    "Ogravesmall",
    "Oacutesmall",
    "Ocircumflexsmall",
    "Otildesmall",
    "Odieresissmall",
    "OEsmall",
    "Oslashsmall",
    "Ugravesmall",
    "Uacutesmall",
    "Ucircumflexsmall",
    "Udieresissmall",
    "Yacutesmall",
    "Thornsmall",
    "Ydieresissmall",
    "001.000",
    "001.001",
    "001.002",
    "001.003",
    "Black",
    "Bold",
    "Book",
    "Light",
    "Medium",
    "Regular",
    "Roman",
    "Semibold",
};
// Predefined Expert and ExpertSubset charsets: SID of each glyph.
constexpr std::uint16_t kCFFExpertCharset[166] = {
    0,   1,   229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 13,  14,  15,  99,  239, 240, 241,
    242, 243, 244, 245, 246, 247, 248, 27,  28,  249, 250, 251, 252, 253, 254, 255, 256, 257, 258,
    259, 260, 261, 262, 263, 264, 265, 266, 109, 110, 267, 268, 269, 270, 271, 272, 273, 274, 275,
    276, 277, 278, 279, 280, 281, 282, 283, 284, 285, 286, 287, 288, 289, 290, 291, 292, 293, 294,
    295, 296, 297, 298, 299, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313,
    314, 315, 316, 317, 318, 158, 155, 163, 319, 320, 321, 322, 323, 324, 325, 326, 150, 164, 169,
    327, 328, 329, 330, 331, 332, 333, 334, 335, 336, 337, 338, 339, 340, 341, 342, 343, 344, 345,
    346, 347, 348, 349, 350, 351, 352, 353, 354, 355, 356, 357, 358, 359, 360, 361, 362, 363, 364,
    365, 366, 367, 368, 369, 370, 371, 372, 373, 374, 375, 376, 377, 378,
};
// Glyph i of the ExpertSubset charset has SID kCFFExpertSubsetCharset[i]; ReadCharset copies at
// most its 87 entries, so any further glyphs keep SID 0.
constexpr std::uint16_t kCFFExpertSubsetCharset[87] = {
    0,   1,   231, 232, 235, 236, 237, 238, 13,  14,  15,  99,  239, 240, 241, 242, 243, 244,
    245, 246, 247, 248, 27,  28,  249, 250, 251, 253, 254, 255, 256, 257, 258, 259, 260, 261,
    262, 263, 264, 265, 266, 109, 110, 267, 268, 269, 270, 272, 300, 301, 302, 305, 314, 315,
    158, 155, 163, 320, 321, 322, 323, 324, 325, 326, 150, 164, 169, 327, 328, 329, 330, 331,
    332, 333, 334, 335, 336, 337, 338, 339, 340, 341, 342, 343, 344, 345, 346,
};

// Size of kCFFStandardStrings; an SID at or above it names entry SID - 391 of the String INDEX
// instead.
constexpr int kCFFStandardStringCount = 391;
// Top DICT operators read here (two-byte operators are 1200 + second byte).
constexpr int kOpCharset = 15;
constexpr int kOpEncoding = 16;
constexpr int kOpCharStrings = 17;
// Escape byte 12 followed by 30 gives 1230; seeing it marks the program CID-keyed, and its
// operands are not kept.
constexpr int kOpROS = 1230;
// A DICT operand stack holds at most 48 values (CFF limits).
constexpr std::size_t kMaxDictOperands = 48;
// Predefined charset and encoding offsets.
constexpr std::int64_t kCharsetISOAdobe = 0;
// Charset values 0, 1 and 2 select a predefined charset; any larger value is a byte offset into
// the program, checked against its size in LoadFromCFF.
constexpr std::int64_t kCharsetExpert = 1;
constexpr std::int64_t kCharsetExpertSubset = 2;
// Likewise Encoding 0 and 1 are predefined, and a larger value is the offset of a custom encoding.
constexpr std::int64_t kEncodingStandard = 0;
constexpr std::int64_t kEncodingExpert = 1;

// Bounds-checked big-endian reader over the program; every failed read marks
// the reader bad and yields 0.
class TCFFReader {
 public:
  // The data is borrowed: the view must outlive the reader, which LoadFromCFF keeps local.
  explicit TCFFReader(std::string_view Data) : FData(Data) {}
  std::size_t Size() const { return FData.size(); }
  // Failure is sticky: nothing sets FOk back to true, so a caller may run several reads and test
  // Ok() once after them.
  bool Ok() const { return FOk; }
  void Fail() { FOk = false; }
  // Reads Bytes (1..4) bytes at Pos as an unsigned big-endian number, e.g. bytes 01 02 with Bytes
  // 2 give 258. The room is compared as FData.size() - Pos so that Pos + Bytes cannot wrap.
  std::uint32_t Card(std::size_t Pos, int Bytes) {
    if (Bytes < 1 || Bytes > 4 || Pos > FData.size() || FData.size() - Pos < std::size_t(Bytes)) {
      FOk = false;
      return 0;
    }
    std::uint32_t v = 0;
    for (int i = 0; i < Bytes; ++i) v = v << 8 | static_cast<unsigned char>(FData[Pos + i]);
    return v;
  }
  // Returns Length bytes at Pos, or an empty view and a failed reader when they run past the end.
  std::string_view Bytes(std::size_t Pos, std::size_t Length) {
    if (Pos > FData.size() || FData.size() - Pos < Length) {
      FOk = false;
      return {};
    }
    return FData.substr(Pos, Length);
  }

 private:
  std::string_view FData;
  bool FOk = true;
};

// An INDEX: count, offset size, offsets (1-based, relative to the byte before
// the data) and the data; `End` is the position after it.
struct TCFFIndex {
  // Holds Count + 1 offsets; entry i spans Offsets[i] to Offsets[i+1], both measured from
  // DataStart.
  std::uint32_t Count = 0;
  std::vector<std::uint32_t> Offsets;
  std::size_t DataStart = 0;
  std::size_t End = 0;
};

// Reads the INDEX at Pos into Index, clearing it first; false when the count, offset size or
// offsets cannot be read or disagree. On success End is where the next structure begins, which
// LoadFromCFF uses to chain the Name, Top DICT and String INDEXes.
bool ReadIndex(TCFFReader& R, std::size_t Pos, TCFFIndex& Index) {
  Index = {};
  Index.Count = R.Card(Pos, 2);
  if (!R.Ok()) return false;
  // An empty INDEX is only its two count bytes: no offset size or offsets follow.
  if (Index.Count == 0) {
    Index.End = Pos + 2;
    return true;
  }
  int offSize = static_cast<int>(R.Card(Pos + 2, 1));
  if (!R.Ok() || offSize < 1 || offSize > 4) return false;
  std::size_t offsetsPos = Pos + 3;
  // Count comes from two bytes, so at most 65536 offsets are ever allocated, and only after the
  // size check below.
  std::size_t entries = std::size_t{Index.Count} + 1;
  // The offset array must fit in the program before it is allocated.
  if (offsetsPos > R.Size() || (R.Size() - offsetsPos) / offSize < entries) return false;
  Index.Offsets.resize(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    Index.Offsets[i] = R.Card(offsetsPos + i * offSize, offSize);
    // Offsets must be at least 1 and never decrease, so every entry has a non-negative length.
    if (Index.Offsets[i] < 1 || (i > 0 && Index.Offsets[i] < Index.Offsets[i - 1])) return false;
  }
  if (Index.Offsets[0] != 1) return false;
  // Offsets are 1-based: with Count 2, offSize 1 and Pos 10, the offsets sit at 13..15, DataStart
  // is 15 and entry 0 starts at 15 + 1 = 16.
  Index.DataStart = offsetsPos + entries * offSize - 1;
  std::size_t last = Index.Offsets.back();
  // The last offset ends the data; all of it must lie inside the program.
  if (Index.DataStart > R.Size() || R.Size() - Index.DataStart < last) return false;
  Index.End = Index.DataStart + last;
  return R.Ok();
}

std::string_view IndexEntry(TCFFReader& R, const TCFFIndex& Index, std::uint32_t I) {
  if (I >= Index.Count) return {};
  return R.Bytes(Index.DataStart + Index.Offsets[I], Index.Offsets[I + 1] - Index.Offsets[I]);
}

// The Top DICT values this decoder uses.
struct TTopDict {
  // Defaults are what an absent operator means: ISOAdobe charset and Standard encoding;
  // CharStrings has none, and LoadFromCFF fails without it.
  std::int64_t Charset = kCharsetISOAdobe;
  std::int64_t Encoding = kEncodingStandard;
  std::optional<std::int64_t> CharStrings;
  bool CIDKeyed = false;
};

// Parses a DICT; false on a malformed operand.
bool ParseTopDict(std::string_view Dict, TTopDict& Top) {
  // Operands are pushed in order and consumed by the next operator byte, which clears them whether
  // or not it is one read here.
  std::vector<double> operands;
  std::size_t pos = 0;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(Dict[i]); };
  while (pos < Dict.size()) {
    unsigned char b0 = byte(pos);
    // Bytes 0..21 are operators; 12 is an escape whose next byte forms a two-byte operator, e.g.
    // 12 30 becomes 1230.
    if (b0 <= 21) {
      int op = b0;
      ++pos;
      if (b0 == 12) {
        if (pos >= Dict.size()) return false;
        op = 1200 + byte(pos++);
      }
      // Takes the operand pushed last and accepts it only as an integer in 0..4294967295; an empty
      // stack or a value out of range gives nullopt, leaving Charset or Encoding unchanged and
      // CharStrings unset.
      auto first = [&]() -> std::optional<std::int64_t> {
        if (operands.empty()) return std::nullopt;
        double v = operands.back();
        if (!(v >= 0 && v <= 4294967295.0)) return std::nullopt;
        return static_cast<std::int64_t>(v);
      };
      if (op == kOpCharset) {
        if (auto v = first()) Top.Charset = *v;
      } else if (op == kOpEncoding) {
        if (auto v = first()) Top.Encoding = *v;
      } else if (op == kOpCharStrings) {
        Top.CharStrings = first();
      } else if (op == kOpROS) {
        Top.CIDKeyed = true;
      }
      operands.clear();
      continue;
    }
    double value = 0;
    // One-byte integers: 32..246 stand for -107..107, e.g. 139 is 0.
    if (b0 >= 32 && b0 <= 246) {
      value = int(b0) - 139;
      pos += 1;
    } else if (b0 >= 247 && b0 <= 250) {
      if (pos + 1 >= Dict.size()) return false;
      value = (int(b0) - 247) * 256 + byte(pos + 1) + 108;
      pos += 2;
    } else if (b0 >= 251 && b0 <= 254) {
      if (pos + 1 >= Dict.size()) return false;
      value = -(int(b0) - 251) * 256 - byte(pos + 1) - 108;
      pos += 2;
    } else if (b0 == 28) {
      if (pos + 2 >= Dict.size()) return false;
      value = static_cast<std::int16_t>(byte(pos + 1) << 8 | byte(pos + 2));
      pos += 3;
    } else if (b0 == 29) {
      if (pos + 4 >= Dict.size()) return false;
      value = static_cast<std::int32_t>(std::uint32_t{byte(pos + 1)} << 24 |
                                        std::uint32_t{byte(pos + 2)} << 16 |
                                        std::uint32_t{byte(pos + 3)} << 8 | byte(pos + 4));
      pos += 5;
    } else if (b0 == 30) {
      // Real number: nibbles up to the 0xf terminator. Only integers matter
      // for the operators read here, so its value is kept as 0.
      ++pos;
      bool end = false;
      while (pos < Dict.size() && !end) {
        unsigned char b = byte(pos++);
        end = (b >> 4) == 0xf || (b & 0xf) == 0xf;
      }
      if (!end) return false;
      // The -1 pushed here fails first()'s range check, so an operator whose last operand is real
      // leaves its field at the default.
      value = -1;
    } else {
      return false;  // reserved byte
    }
    // A 49th operand before an operator makes the DICT malformed.
    if (operands.size() >= kMaxDictOperands) return false;
    operands.push_back(value);
  }
  // Operands left with no operator after them are dropped and the parse still succeeds.
  return true;
}

// SIDs of the glyphs 0..nGlyphs-1 from the charset.
bool ReadCharset(TCFFReader& R, std::int64_t Offset, std::uint32_t NGlyphs,
                 std::vector<std::uint32_t>& Sids) {
  // Glyphs the charset does not name keep SID 0, ".notdef".
  Sids.assign(NGlyphs, 0);
  if (Offset == kCharsetISOAdobe) {
    // ISOAdobe: glyph i is SID i for SIDs up to "zcaron" (228).
    for (std::uint32_t g = 0; g < NGlyphs && g <= 228; ++g) Sids[g] = g;
    return true;
  }
  if (Offset == kCharsetExpert || Offset == kCharsetExpertSubset) {
    const std::uint16_t* table =
        Offset == kCharsetExpert ? kCFFExpertCharset : kCFFExpertSubsetCharset;
    std::uint32_t n = Offset == kCharsetExpert ? std::size(kCFFExpertCharset)
                                               : std::size(kCFFExpertSubsetCharset);
    // Copies at most the table's length; the rest stay 0.
    for (std::uint32_t g = 0; g < NGlyphs && g < n; ++g) Sids[g] = table[g];
    return true;
  }
  // A custom charset: LoadFromCFF checked Offset against the program size, and later reads past
  // the end fail the reader.
  std::size_t pos = static_cast<std::size_t>(Offset);
  // Format 0 lists one 2-byte SID per glyph; formats 1 and 2 list ranges of a first SID and a
  // count of further SIDs held in 1 or 2 bytes.
  std::uint32_t format = R.Card(pos++, 1);
  std::uint32_t glyph = 1;  // glyph 0 is .notdef and not listed
  if (format == 0) {
    for (; glyph < NGlyphs; ++glyph, pos += 2) Sids[glyph] = R.Card(pos, 2);
  } else if (format == 1 || format == 2) {
    int leftBytes = format == 1 ? 1 : 2;
    // Each range names at least one glyph, so at most NGlyphs ranges.
    while (glyph < NGlyphs && R.Ok()) {
      std::uint32_t first = R.Card(pos, 2);
      std::uint32_t left = R.Card(pos + 2, leftBytes);
      pos += 2 + leftBytes;
      // A range with first 34 and left 2 gives the next three glyphs SIDs 34, 35 and 36; it is cut
      // at NGlyphs.
      for (std::uint32_t i = 0; i <= left && glyph < NGlyphs; ++i) Sids[glyph++] = first + i;
    }
  } else {
    return false;
  }
  // A format 0 list running past the program leaves the reader failed, which is reported here.
  return R.Ok();
}

}  // namespace

// Negative SIDs and SIDs of 391 or more give an empty view.
std::string_view CFFStandardString(int SID) {
  if (SID < 0 || SID >= kCFFStandardStringCount) return {};
  return kCFFStandardStrings[SID];
}

// Reset clears the previous load before FIsCFF is set, so FIsCFF stays true even when this load
// fails. The header, the Name, Top DICT and String INDEXes, the first Top DICT and the CharStrings
// INDEX are read in turn, then the charset and encoding.
bool TPDFType1Decoder::LoadFromCFF(std::string_view Program) {
  Reset();
  FIsCFF = true;
  // An OpenType font carries its CFF program in the 'CFF ' table.
  std::string_view table;
  // When FindTrueTypeTable finds a 'CFF ' table, only that table is read; otherwise the whole
  // input is read as a CFF program.
  if (FindTrueTypeTable(Program, "CFF ", table)) Program = table;

  TCFFReader r(Program);
  // Byte 0 is the major version and byte 2 the header size; the Name INDEX starts right after the
  // header, at hdrSize.
  std::uint32_t major = r.Card(0, 1);
  std::uint32_t hdrSize = r.Card(2, 1);
  if (!r.Ok() || major != 1 || hdrSize < 4) return false;
  TCFFIndex names, topDicts, strings;
  // The three INDEXes lie back to back, each starting at the End of the one before.
  if (!ReadIndex(r, hdrSize, names) || !ReadIndex(r, names.End, topDicts) ||
      !ReadIndex(r, topDicts.End, strings) || topDicts.Count < 1)
    return false;
  TTopDict top;
  // Only the first Top DICT is read, and only the first name becomes FFontName, empty when the
  // Name INDEX is empty.
  if (!ParseTopDict(IndexEntry(r, topDicts, 0), top) || !r.Ok()) return false;
  FFontName.assign(IndexEntry(r, names, 0));
  // The CharStrings offset must fall inside the program; its INDEX count is the glyph count, and
  // at least one glyph is required.
  if (!top.CharStrings || *top.CharStrings >= static_cast<std::int64_t>(r.Size())) return false;
  TCFFIndex charStrings;
  if (!ReadIndex(r, static_cast<std::size_t>(*top.CharStrings), charStrings) ||
      charStrings.Count == 0)
    return false;
  std::uint32_t nGlyphs = charStrings.Count;

  // Succeeds with FIsCIDKeyed set and no encoding filled in; charset and encoding are not read.
  if (top.CIDKeyed) {
    // A CID-keyed program maps codes through CMaps, not an encoding.
    FIsCIDKeyed = true;
    FLoaded = true;
    return true;
  }
  // Predefined charsets 0..2 need no bounds check; a custom offset must lie inside the program.
  if (top.Charset > 2 && top.Charset >= static_cast<std::int64_t>(r.Size())) return false;
  std::vector<std::uint32_t> sids;
  if (!ReadCharset(r, top.Charset, nGlyphs, sids)) return false;
  // SIDs below 391 are standard strings and others index the String INDEX, e.g. SID 400 is its
  // entry 9; an SID beyond that INDEX gives an empty name. Callers pass only glyphs below nGlyphs.
  auto glyphName = [&](std::uint32_t glyph) -> std::string {
    std::uint32_t sid = sids[glyph];
    if (sid < kCFFStandardStringCount) return std::string(kCFFStandardStrings[sid]);
    return std::string(IndexEntry(r, strings, sid - kCFFStandardStringCount));
  };

  TPDFCharsetNames encoding;
  if (top.Encoding == kEncodingStandard) {
    FillEncodingNames(peStandard, encoding);
  } else if (top.Encoding == kEncodingExpert) {
    // The predefined expert encoding gives no names used for text.
  } else {
    // A custom encoding must start inside the program; every code it does not list reads
    // ".notdef".
    if (top.Encoding >= static_cast<std::int64_t>(r.Size())) return false;
    std::size_t pos = static_cast<std::size_t>(top.Encoding);
    for (auto& name : encoding) name = ".notdef";
    // The high bit flags supplements, which are not read.
    std::uint32_t format = r.Card(pos, 1) & 0x7f;
    // Format 0: a code count, then one code byte per glyph, glyph i + 1 taking the i-th code;
    // glyph 0 is never encoded, and a code listed twice keeps the later glyph's name.
    if (format == 0) {
      std::uint32_t nCodes = r.Card(pos + 1, 1);
      for (std::uint32_t i = 0; i < nCodes && r.Ok(); ++i) {
        std::uint32_t code = r.Card(pos + 2 + i, 1);
        std::uint32_t glyph = i + 1;
        if (r.Ok() && glyph < nGlyphs) encoding[code] = glyphName(glyph);
      }
    } else if (format == 1) {
      // Format 1: a range count, then pairs of a first code and a count of further codes; glyph
      // numbers run on from one range to the next. E.g. ranges (65, 2) and (97, 0) give codes 65,
      // 66, 67 to glyphs 1, 2, 3 and code 97 to glyph 4.
      std::uint32_t nRanges = r.Card(pos + 1, 1);
      std::uint32_t glyph = 1;
      for (std::uint32_t i = 0; i < nRanges && r.Ok(); ++i) {
        std::uint32_t first = r.Card(pos + 2 + 2 * i, 1);
        std::uint32_t left = r.Card(pos + 3 + 2 * i, 1);
        for (std::uint32_t k = 0; k <= left && r.Ok(); ++k, ++glyph) {
          std::uint32_t code = first + k;
          // Codes past 255, possible when first + left exceeds it, and glyphs past the last are
          // skipped, while the glyph number still advances.
          if (code <= 255 && glyph < nGlyphs) encoding[code] = glyphName(glyph);
        }
      }
    }
    // Any other format number leaves all 256 names ".notdef" without failing; only a truncated
    // table fails.
    if (!r.Ok()) return false;
  }
  if (!r.Ok()) return false;
  // Only a fully read encoding is stored; every earlier return false leaves FEncoding as Reset
  // left it and FLoaded false.
  FEncoding = TPDFPackedNames(encoding);
  FLoaded = true;
  return true;
}
