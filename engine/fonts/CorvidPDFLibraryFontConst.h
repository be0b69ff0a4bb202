// Simple-font encodings, glyph names and standard-font metrics.
//
// Holds the built-in character-set tables (Latin, MacExpert, Symbol), the
// Core 14 width tables, the glyph-name list (built-in resource 15902, loaded
// once and kept for the process), and the routines a font record uses to get
// its 256 glyph names, their Unicode values and its widths and metrics.
// Owns nothing per call; the process-wide tables are read-only after first use.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TPDFObject;
class TPDFArray;
class TPDFDictionary;
class TPDFObjectResolver;

// Base encodings a simple font can name.
enum TPDFEncodingVector {
  peStandard,
  peMacRoman,
  peWinAnsi,
  pePDFDoc,
  peMacExpertEncoding,
  peSymbol,
  peIdentityH,
};

// Glyph name per single-byte code (empty = no name).
using TPDFCharsetNames = std::array<std::string, 256>;
// Unicode text per single-byte code.
using TPDFCharsetWide = std::array<std::u16string, 256>;
// Advance width per single-byte code, thousandths of text space.
using TPDFCharsetWidths = std::array<double, 256>;

// A font record keeps its 256 names or texts packed into one buffer: a font
// uses a few dozen codes, and 256 separate strings cost 8 KB a font even
// when empty (a document with 76 fonts spent 1.4 MB on them). Each entry
// reads back exactly as it was packed, in constant time.
template <class CharT>
class TKPLPackedCharset {
 public:
  using TView = std::basic_string_view<CharT>;
  TKPLPackedCharset() = default;
  explicit TKPLPackedCharset(const std::array<std::basic_string<CharT>, 256>& Texts) {
    std::size_t total = 0;
    for (const auto& t : Texts) total += t.size();
    FPool.reserve(total);
    for (std::size_t code = 0; code < 256; ++code) {
      FPool += Texts[code];
      FEnd[code] = static_cast<std::uint32_t>(FPool.size());
    }
  }
  TView operator[](std::size_t Code) const {
    const std::uint32_t begin = Code == 0 ? 0 : FEnd[Code - 1];
    return TView(FPool).substr(begin, FEnd[Code] - begin);
  }
  // The 256 entries as separate strings again.
  std::array<std::basic_string<CharT>, 256> Unpack() const {
    std::array<std::basic_string<CharT>, 256> texts;
    for (std::size_t code = 0; code < 256; ++code) texts[code] = (*this)[code];
    return texts;
  }

 private:
  // End of entry k in FPool; entry k starts where entry k - 1 ends. The
  // pool is bounded by 256 names of a font dictionary, far below 4 GB.
  std::array<std::uint32_t, 256> FEnd{};
  std::basic_string<CharT> FPool;
};
using TPDFPackedNames = TKPLPackedCharset<char>;
using TPDFPackedWide = TKPLPackedCharset<char16_t>;

// A font record's advance widths: the codes from First on whose widths
// differ from the others' common value, which every other code has. A font
// with /FirstChar 32 /LastChar 126 keeps 95 numbers, a CID font none; every
// code reads back exactly the width it was given, in constant time.
class TKPLPackedWidths {
 public:
  TKPLPackedWidths() = default;
  explicit TKPLPackedWidths(const TPDFCharsetWidths& Widths);
  double operator[](std::size_t Code) const {
    return Code - FFirst < FValues.size() ? FValues[Code - FFirst] : FOther;
  }

 private:
  double FOther = 0;
  std::size_t FFirst = 0;
  std::vector<double> FValues;
};

// One row of the Latin character set: its code in StandardEncoding,
// MacRomanEncoding, WinAnsiEncoding and PDFDocEncoding, -1 when absent.
struct TPDFLatinRow {
  const char* Name;
  std::int32_t Std;
  std::int32_t Mac;
  std::int32_t Win;
  std::int32_t Pdf;
};

struct TPDFExpertRow {
  const char* Name;
  std::int32_t Code;
};

// One glyph of the Symbol font's built-in encoding.
struct TPDFSymbolRow {
  const char* Name;
  std::int32_t Code;
  std::uint16_t Unicode;
  std::int32_t Width;
};

// A ZapfDingbats glyph name (a1 ... a191) and its Unicode value.
struct TPDFDingbatsName {
  const char* Name;
  std::uint16_t Unicode;
};

// Bounding box of a font (Left = llx, Top = ury, Right = urx, Bottom = lly).
struct TPDFFontBound {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
};

// Obj with indirect references followed: through Resolve when given (the
// font collection's OnFindObject), else through each reference's own store.
// A chain longer than kpl_limits::kMaxFontRefHops gives nullptr; any other
// object is returned as it is, nullptr stays nullptr. Every value of a font
// that may be a reference is read through this.
TPDFObject* ResolveFontValue(TPDFObject* Obj, TPDFObjectResolver* Resolve);

// --- tables ------------------------------------------------------------------
std::span<const TPDFLatinRow> LatinTable();
std::span<const TPDFExpertRow> ExpertTable();
std::span<const TPDFSymbolRow> SymbolTable();
// Widths of standard font `Index` (1..12) in Latin-table row order; empty for
// other indexes.
std::span<const std::int32_t> LatinWidths(int Index);
// ZapfDingbats widths of codes 32..254 (223 values).
std::span<const std::int32_t> ZapfDingbatsWidths();
// Row of `Name` in the Latin table (case-sensitive), -1 when absent.
int LatinNameIndex(std::string_view Name);
// The decompressed glyph list (resource 15902); empty when it is missing or
// damaged.
std::string_view GlyphListData();

// --- encodings and glyph names -----------------------------------------------
// The 256 names of a base encoding, with the defaults for codes the tables do
// not name.
void FillEncodingNames(TPDFEncodingVector Vector, TPDFCharsetNames& Names);
// Clears all names; for peSymbol names each Symbol glyph's code "U+XXXX".
void FillSymbolUnicodeNames(TPDFEncodingVector Vector, TPDFCharsetNames& Names);
// Applies a /Differences array (items are not resolved through references).
void ApplyDifferences(TPDFCharsetNames& Names, const TPDFArray* Differences);
// Unicode value of a glyph name: the glyph list, then the "C" followed by
// decimal digits rule; 0 when none. Raises EKPLError when such digits exceed
// a 32-bit integer.
std::uint16_t GlyphNameToUnicode(std::string_view Name);
// Frees the names GlyphNameToUnicode has remembered. They are kept for the
// whole process, across documents; a process that reads document after
// document calls this between two, so that what it holds does not grow with
// the names of every document it has read.
void ForgetGlyphNames();
// Unicode text of a glyph name: GlyphNameToUnicode when it has a value;
// otherwise the Adobe Glyph List naming rules' reading of the name (the
// part before the first period, split at underscores, each component a
// glyph-list name, "uni" and groups of four upper-case hexadecimal digits,
// or "u" and four to six of them), empty when a component has no value.
// Raises EKPLError as GlyphNameToUnicode does.
std::u16string GlyphNameToText(std::string_view Name);
// For every code, GlyphNameToText of its name; a name without Unicode gives
// the single unit U+0000.
void NamesToUnicode(const TPDFCharsetNames& Names, TPDFCharsetWide& Texts);

// The Symbol (Index 13) and ZapfDingbats (14) fonts read through their own
// encodings: the glyph names of every code in that encoding (Symbol's glyph
// names, ZapfDingbats' a1 ... a191); other indexes leave Names alone.
void FillBuiltInSymbolicNames(int Index, TPDFCharsetNames& Names);
// NamesToUnicode for a font of standard index Index (13 or 14) read through
// its own encoding: a Symbol glyph name (or the "U+XXXX" name of a Symbol
// code) gives the Symbol table's value, a ZapfDingbats glyph name the
// ZapfDingbats list's; other names as NamesToUnicode. One unit per code.
void SymbolicNamesToUnicode(int Index, const TPDFCharsetNames& Names, TPDFCharsetWide& Texts);
// Unicode value of a ZapfDingbats glyph name (a1 ... a191), 0 when none.
std::uint16_t DingbatsNameToUnicode(std::string_view Name);
// Unicode value of the glyph of ZapfDingbats code Code, 0 when none.
std::uint16_t ZapfDingbatsCodeUnicode(int Code);

// --- standard fonts, widths and metrics ----------------------------------------
// Index 1..14 of the standard font a base-font name stands for, 0 for none.
int StandardFontIndex(std::string_view BaseFontName);
// Ascent and descent of standard font `Index` (1..14); false for other indexes.
bool StandardFontMetrics(int Index, double& Ascent, double& Descent);
// Overwrites widths from the built-in tables of standard font `Index`.
void SetStandardWidths(int Index, const TPDFCharsetNames& Names, TPDFCharsetWidths& Widths);
// Seam for a substitute (system) font's widths by glyph name. No system fonts
// are used, so it changes nothing; kept so the width steps stay in order.
void SetSubstituteFontWidths(const TPDFCharsetNames& Names, TPDFCharsetWidths& Widths);
// A descriptor's /MissingWidth (resolved) as a real number, 0 when absent or
// not a number (also when Descriptor is nullptr).
double ReadMissingWidth(const TPDFDictionary* Descriptor, TPDFObjectResolver* Resolve);
// /FirstChar, /LastChar and /Widths of a simple font. FirstChar and LastChar
// (LastChar at most 255) are stored whenever both are numbers; with /Widths
// an array, all widths become MissingWidth and the array's elements are laid
// over codes FirstChar..LastChar.
void ReadSimpleFontWidths(const TPDFDictionary* FontDict, double MissingWidth,
                          TPDFObjectResolver* Resolve, TPDFCharsetWidths& Widths,
                          std::int32_t& FirstChar, std::int32_t& LastChar);
// A metric of a font descriptor: its integer value, or the real value × 1000
// when its magnitude is at most 1; `Value` is unchanged when not a number.
void ReadFontMetric(TPDFObject* Item, double& Value);
// /FontBBox (an array of exactly 4) into Bound; numeric items only.
void ReadFontBBox(TPDFObject* BBox, TPDFObjectResolver* Resolve, TPDFFontBound& Bound);
// Ascent, Descent and /FontBBox of a descriptor; with TrueType also CapHeight
// and the swap applied when Ascent < Descent or both are 0.
void ReadDescriptorMetrics(const TPDFDictionary* Descriptor, bool TrueType,
                           TPDFObjectResolver* Resolve, double& Ascent, double& Descent,
                           TPDFFontBound& Bound);
