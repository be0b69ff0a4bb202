#include "fonts/CorvidPDFLibraryFontConst.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <unordered_map>

#include "CorvidPDFLibraryCommon.h"
#include "CorvidPDFLibraryResources.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

#include "fonts/CorvidPDFLibraryFontTables.inc"

// Built-in resource number of the glyph-name list.
constexpr int kGlyphListResource = 15902;
// Glyph-list layout: one 24-bit little-endian position per first character
// 'A'..'z', then records of (length byte, name, 16-bit little-endian value).
constexpr unsigned char kGlyphListFirstChar = 'A';
constexpr unsigned char kGlyphListLastChar = 'z';
constexpr std::size_t kGlyphListHeaderSize = 3 * (kGlyphListLastChar - kGlyphListFirstChar + 1);

// /Differences codes beyond this magnitude are treated as out of range.
constexpr double kDifferencesCodeClamp = 1e12;

// Width given to a glyph name the standard font's tables do not hold.
constexpr double kUnknownStandardWidth = 750;

// Name patterns of the standard fonts, index 1..14: base-font names, each
// followed by "*". A name matches when it, followed by "*", occurs anywhere
// in a pattern; the last matching index wins.
constexpr std::string_view kStandardFontPatterns[14] = {
    "Courier*CourierNew*CourierNewPS*",
    "Courier-Bold*Courier,Bold*CourierNew-Bold*CourierNew,Bold*CourierNewPS,Bold*"
    "CourierNewPS,BoldMT,Bold*CourierNewPS-Bold*",
    "Courier-BoldOblique*Courier,BoldItalic*CourierNew-BoldItalic*CourierNew,BoldItalic*"
    "CourierNewPS-BoldItalic*",
    "Courier-Oblique*Courier,Italic*CourierNew-Italic*CourierNew,Italic*CourierNewPS-Italic*"
    "CourierNewPS,ItalicMT,Italic*",
    "Helvetica*Arial*ArialMT*HelveticaNeue-Roman*HelveticaNeue-UltraLight*",
    "Helvetica-Bold*Arial,BoldMT,Bold*Helvetica,Bold*Arial-Bold*Arial,Bold*Arial-Bold*"
    "HelveticaNeue,Bold*",
    "Helvetica-BoldOblique*Helvetica-BoldItalic*Helvetica,BoldItalic*Arial-BoldItalic*"
    "Arial,BoldItalic*",
    "Helvetica-Oblique*Helvetica-Italic*Helvetica,Italic*Arial-Italic*Arial,Italic*",
    "Times-Roman*TimesNewRoman*TimesNewRomanPS*",
    "Times-Bold*TimesNewRoman-Bold*TimesNewRoman,Bold*TimesNewRomanPS-Bold*"
    "TimesNewRomanPS,Bold*",
    "Times-Italic*TimesNewRoman-Italic*TimesNewRoman,Italic*TimesNewRomanPS-Italic*",
    "Times-BoldItalic*TimesNewRoman-BoldItalic*TimesNewRoman,BoldItalic*"
    "TimesNewRomanPS-BoldItalic*",
    "Symbol*",
    "ZapfDingbats*",
};

// Ascent and descent of the standard fonts, index 1..14. They are the top of
// "d" and the bottom of "p" in each font's metrics (not always the AFM
// Ascender/Descender lines).
constexpr double kStandardAscent[14] = {629, 626, 626, 629, 718, 718, 718,
                                        718, 683, 676, 683, 699, 699, 699};
constexpr double kStandardDescent[14] = {-157, -142, -142, -157, -207, -207, -207,
                                         -207, -217, -205, -205, -205, -205, -205};

constexpr int kZapfDingbatsFirstCode = 32;
constexpr int kZapfDingbatsLastCode = 254;
constexpr int kSymbolFontIndex = 13;
constexpr int kZapfDingbatsFontIndex = 14;

// A dictionary value, resolved.
TPDFObject* ResolvedKey(const TPDFDictionary* Dict, std::string_view Key,
                        TPDFObjectResolver* Resolve) {
  if (Dict == nullptr) return nullptr;
  return ResolveFontValue(Dict->FindValueByKeyName(Key, false), Resolve);
}

const std::unordered_map<std::string_view, int>& LatinNameMap() {
  static const std::unordered_map<std::string_view, int> map = [] {
    std::unordered_map<std::string_view, int> m;
    for (int i = 0; i < static_cast<int>(std::size(kLatinTable)); ++i)
      m.emplace(kLatinTable[i].Name, i);  // emplace keeps the first match
    return m;
  }();
  return map;
}

// Code of a Latin row in the column of `Vector`.
std::int32_t LatinCode(const TPDFLatinRow& Row, TPDFEncodingVector Vector) {
  switch (Vector) {
    case peStandard:
      return Row.Std;
    case peMacRoman:
      return Row.Mac;
    case peWinAnsi:
      return Row.Win;
    case pePDFDoc:
      return Row.Pdf;
    default:
      return -1;
  }
}

// The name a code without a table row gets (the Latin encodings' footnotes:
// WinAnsi shows space at 160, hyphen at 173 and a bullet in its unused
// slots; MacRoman a space at 202).
std::string DefaultName(TPDFEncodingVector Vector, int Code) {
  if (Vector == peWinAnsi) {
    if (Code < 33) return ".notdef";
    if (Code == 160) return "space";
    if (Code == 173) return "hyphen";
    return "bullet";
  }
  if (Vector == peMacRoman && Code == 202) return "space";
  return ".notdef";
}

}  // namespace

TPDFObject* ResolveFontValue(TPDFObject* Obj, TPDFObjectResolver* Resolve) {
  for (int hop = 0; Obj != nullptr && Obj->IsIndRef(); ++hop) {
    if (hop >= kpl_limits::kMaxFontRefHops) return nullptr;
    TPDFIndRef* ref = Obj->AsIndRefObj();
    Obj = Resolve != nullptr ? Resolve->IndObjLookup(ref->ObjNum, ref->GenNum) : ref->Obj();
  }
  return Obj;
}

// --- tables ------------------------------------------------------------------

std::span<const TPDFLatinRow> LatinTable() { return kLatinTable; }
std::span<const TPDFExpertRow> ExpertTable() { return kExpertTable; }
std::span<const TPDFSymbolRow> SymbolTable() { return kSymbolTable; }

std::span<const std::int32_t> LatinWidths(int Index) {
  if (Index < 1 || Index > 12) return {};
  return kLatinWidths[Index - 1];
}

std::span<const std::int32_t> ZapfDingbatsWidths() { return kZapfDingbatsWidths; }

int LatinNameIndex(std::string_view Name) {
  const auto& map = LatinNameMap();
  auto it = map.find(Name);
  return it == map.end() ? -1 : it->second;
}

std::string_view GlyphListData() {
  const std::string* data = CachedBuiltinResource(kGlyphListResource);
  return data == nullptr ? std::string_view{} : std::string_view{*data};
}

// --- encodings and glyph names -----------------------------------------------

void FillEncodingNames(TPDFEncodingVector Vector, TPDFCharsetNames& Names) {
  for (auto& name : Names) name.clear();
  switch (Vector) {
    case peStandard:
    case peMacRoman:
    case peWinAnsi:
    case pePDFDoc:
      for (const TPDFLatinRow& row : kLatinTable) {
        std::int32_t code = LatinCode(row, Vector);
        if (code >= 0 && code <= 255) Names[code] = row.Name;
      }
      break;
    case peMacExpertEncoding:
      for (const TPDFExpertRow& row : kExpertTable)
        if (row.Code >= 0 && row.Code <= 255) Names[row.Code] = row.Name;
      break;
    case peSymbol:
      // The Symbol font's own encoding: codes without a glyph stay unnamed.
      for (const TPDFSymbolRow& row : kSymbolTable)
        if (row.Code >= 0 && row.Code <= 255) Names[row.Code] = row.Name;
      return;
    default:
      break;
  }
  for (int code = 0; code < 256; ++code)
    if (Names[code].empty()) Names[code] = DefaultName(Vector, code);
}

void FillSymbolUnicodeNames(TPDFEncodingVector Vector, TPDFCharsetNames& Names) {
  for (auto& name : Names) name.clear();
  if (Vector != peSymbol) return;
  for (const TPDFSymbolRow& row : kSymbolTable) {
    if (row.Code < 0 || row.Code > 255) continue;
    char buf[8];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(row.Unicode));
    Names[row.Code] = buf;
  }
}

void ApplyDifferences(TPDFCharsetNames& Names, const TPDFArray* Differences) {
  if (Differences == nullptr) return;
  // 64 bits: a name after code 2^31-1 must not overflow the running code.
  std::int64_t code = 0;
  for (TPDFObject* item : Differences->Items) {
    if (item == nullptr) continue;
    if (TPDFNumeric* number = item->AsNumericObj()) {
      // Huge values stay far outside 0..255 rather than wrapping onto a
      // valid code; the array cannot hold enough names to come back.
      double value = number->AsDouble();
      if (!(value >= -kDifferencesCodeClamp && value <= kDifferencesCodeClamp))
        code = value > 0 ? std::int64_t{1} << 40 : -(std::int64_t{1} << 40);
      else
        code = RoundHalfEvenToInt64(value);
    } else if (TPDFName* name = item->AsNameObj()) {
      if (code >= 0 && code <= 255) Names[code] = name->Name();
      ++code;
    }
  }
}

namespace {

// The glyph list's value of Name, or -1 when the list has none: a scan of
// the names that share its first letter.
std::int32_t GlyphListLookup(std::string_view Name) {
  std::string_view data = GlyphListData();
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
  if (!Name.empty()) {
    unsigned char first = static_cast<unsigned char>(Name[0]);
    if (first >= kGlyphListFirstChar && first <= kGlyphListLastChar &&
        data.size() >= kGlyphListHeaderSize) {
      std::size_t entry = 3 * (first - kGlyphListFirstChar);
      std::size_t pos = byte(entry) | byte(entry + 1) << 8 | byte(entry + 2) << 16;
      // Positions are 1-based; every step moves forward, so the scan ends.
      std::size_t at = pos == 0 ? data.size() : pos - 1;
      while (at < data.size()) {
        std::size_t len = byte(at);
        if (len == 0 || at + 1 + len + 2 > data.size()) break;  // damaged list
        std::string_view recName = data.substr(at + 1, len);
        if (len == Name.size()) {
          if (recName == Name) return byte(at + 1 + len) | byte(at + 2 + len) << 8;
          if (recName[0] != Name[0]) break;
        }
        at += 1 + len + 2;
      }
    }
  }
  return -1;
}

// The glyph list's value of Name, 0 when it holds no such name.
std::uint16_t GlyphListValue(std::string_view Name) {
  const std::int32_t v = GlyphListLookup(Name);
  return v > 0 ? static_cast<std::uint16_t>(v) : 0;
}

// Digits of the glyph-name forms "uniXXXX" and "uXXXX": upper-case
// hexadecimal only, as the Adobe Glyph List naming rules write them.
bool UpperHexValue(std::string_view Digits, std::uint32_t& Value) {
  Value = 0;
  for (char c : Digits) {
    if (c >= '0' && c <= '9')
      Value = Value * 16 + static_cast<std::uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      Value = Value * 16 + static_cast<std::uint32_t>(c - 'A' + 10);
    else
      return false;
  }
  return true;
}

bool IsSurrogate(std::uint32_t Value) { return Value >= 0xD800 && Value <= 0xDFFF; }

void AppendCodePoint(std::u16string& Out, std::uint32_t Value) {
  if (Value < 0x10000) {
    Out.push_back(static_cast<char16_t>(Value));
  } else {
    Value -= 0x10000;
    Out.push_back(static_cast<char16_t>(0xD800 + (Value >> 10)));
    Out.push_back(static_cast<char16_t>(0xDC00 + (Value & 0x3FF)));
  }
}

// Glyph-name forms of the Adobe Glyph List naming rules.
constexpr std::string_view kUniPrefix = "uni";  // then groups of 4 digits
constexpr std::size_t kUniGroupDigits = 4;
constexpr std::size_t kUMinDigits = 4;  // "u" then 4 to 6 digits
constexpr std::size_t kUMaxDigits = 6;
constexpr std::uint32_t kLastCodePoint = 0x10FFFF;

// Appends the text of one component of a glyph name; false when it has none.
bool AppendComponentText(std::string_view Component, std::u16string& Out) {
  if (Component.empty()) return false;
  if (const std::uint16_t v = GlyphListValue(Component)) {
    Out.push_back(static_cast<char16_t>(v));
    return true;
  }
  std::uint32_t value = 0;
  if (Component.substr(0, kUniPrefix.size()) == kUniPrefix) {
    const std::string_view digits = Component.substr(kUniPrefix.size());
    if (!digits.empty() && digits.size() % kUniGroupDigits == 0 &&
        digits.size() / kUniGroupDigits <= kpl_limits::kMaxGlyphNameTextUnits) {
      std::u16string units;
      for (std::size_t at = 0; at < digits.size(); at += kUniGroupDigits) {
        if (!UpperHexValue(digits.substr(at, kUniGroupDigits), value) || IsSurrogate(value))
          return false;
        units.push_back(static_cast<char16_t>(value));
      }
      Out += units;
      return true;
    }
  }
  if (Component[0] == 'u') {
    const std::string_view digits = Component.substr(1);
    if (digits.size() >= kUMinDigits && digits.size() <= kUMaxDigits &&
        UpperHexValue(digits, value) && !IsSurrogate(value) && value <= kLastCodePoint) {
      AppendCodePoint(Out, value);
      return true;
    }
  }
  return false;
}

}  // namespace

namespace {

// Every simple font converts its 256 names, mostly the same ones; the scan
// of a letter's names is done once per name.
std::unordered_map<std::string, std::int32_t>& RememberedGlyphNames() {
  static std::unordered_map<std::string, std::int32_t> remembered;
  return remembered;
}

}  // namespace

void ForgetGlyphNames() {
  std::unordered_map<std::string, std::int32_t>().swap(RememberedGlyphNames());
}

std::uint16_t GlyphNameToUnicode(std::string_view Name) {
  std::unordered_map<std::string, std::int32_t>& remembered = RememberedGlyphNames();
  std::int32_t value;
  if (auto it = remembered.find(std::string(Name)); it != remembered.end()) {
    value = it->second;
  } else {
    value = GlyphListLookup(Name);
    if (remembered.size() < kpl_limits::kMaxRememberedGlyphNames)
      remembered.emplace(std::string(Name), value);
  }
  if (value >= 0) return static_cast<std::uint16_t>(value);
  // "C" and decimal digits: the code itself, as some producers name glyphs.
  if (Name.size() >= 2 && Name[0] == 'C' &&
      std::all_of(Name.begin() + 1, Name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::int64_t number = 0;
    for (char c : Name.substr(1)) {
      number = number * 10 + (c - '0');
      if (number > INT32_MAX)
        throw EKPLError("glyph name '" + std::string(Name.substr(0, 40)) +
                        "' is not a valid integer");
    }
    return static_cast<std::uint16_t>(number);
  }
  return 0;
}

std::u16string GlyphNameToText(std::string_view Name) {
  if (const std::uint16_t v = GlyphNameToUnicode(Name)) return std::u16string(1, v);
  // fntnormal.pdf (kotex-utf): Hangul glyphs named uniB098 etc. in
  // /Differences, with a ToUnicode CMap that maps nothing.
  std::string_view rest = Name.substr(0, Name.find('.'));
  std::u16string out;
  // Each pass consumes a component and its underscore: at most Name.size()
  // passes.
  for (;;) {
    const std::size_t underscore = rest.find('_');
    if (!AppendComponentText(rest.substr(0, underscore), out) ||
        out.size() > kpl_limits::kMaxGlyphNameTextUnits)
      return {};
    if (underscore == std::string_view::npos) break;
    rest.remove_prefix(underscore + 1);
  }
  return out;
}

TKPLPackedWidths::TKPLPackedWidths(const TPDFCharsetWidths& Widths) : FOther(Widths[255]) {
  // Compared bit for bit, so that -0 and NaN payloads read back unchanged.
  const auto same = [&](double Width) {
    return std::bit_cast<std::uint64_t>(Width) == std::bit_cast<std::uint64_t>(FOther);
  };
  std::size_t last = Widths.size();
  while (last > 0 && same(Widths[last - 1])) --last;
  std::size_t first = 0;
  while (first < last && same(Widths[first])) ++first;
  FFirst = first;
  FValues.assign(Widths.begin() + static_cast<std::ptrdiff_t>(first),
                 Widths.begin() + static_cast<std::ptrdiff_t>(last));
}

void NamesToUnicode(const TPDFCharsetNames& Names, TPDFCharsetWide& Texts) {
  for (int code = 0; code < 256; ++code) {
    Texts[code] = GlyphNameToText(Names[code]);
    if (Texts[code].empty()) Texts[code].assign(1, u'\0');
  }
}

std::uint16_t DingbatsNameToUnicode(std::string_view Name) {
  const auto* end = std::end(kDingbatsNames);
  const auto* it = std::lower_bound(std::begin(kDingbatsNames), end, Name,
                                    [](const TPDFDingbatsName& Row, std::string_view N) {
                                      return std::string_view(Row.Name) < N;
                                    });
  return it != end && std::string_view(it->Name) == Name ? it->Unicode : 0;
}

std::uint16_t ZapfDingbatsCodeUnicode(int Code) {
  if (Code < kZapfDingbatsFirstCode || Code > kZapfDingbatsLastCode) return 0;
  return kZapfDingbatsUnicode[Code - kZapfDingbatsFirstCode];
}

void FillBuiltInSymbolicNames(int Index, TPDFCharsetNames& Names) {
  if (Index == kSymbolFontIndex) {
    FillEncodingNames(peSymbol, Names);
  } else if (Index == kZapfDingbatsFontIndex) {
    for (auto& name : Names) name.clear();
    // The list is by name; the code order is the font's.
    for (int code = kZapfDingbatsFirstCode; code <= kZapfDingbatsLastCode; ++code) {
      const std::uint16_t u = ZapfDingbatsCodeUnicode(code);
      if (u == 0x20) {
        Names[code] = "space";
        continue;
      }
      for (const TPDFDingbatsName& row : kDingbatsNames)
        if (row.Unicode == u && u != 0) Names[code] = row.Name;
    }
  }
}

void SymbolicNamesToUnicode(int Index, const TPDFCharsetNames& Names, TPDFCharsetWide& Texts) {
  NamesToUnicode(Names, Texts);
  for (int code = 0; code < 256; ++code) {
    const std::string& name = Names[code];
    if (name.empty()) continue;
    std::uint16_t u = 0;
    if (Index == kSymbolFontIndex) {
      for (const TPDFSymbolRow& row : kSymbolTable) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(row.Unicode));
        if (name == row.Name || name == buf) {
          u = row.Unicode;
          break;
        }
      }
    } else if (Index == kZapfDingbatsFontIndex) {
      u = DingbatsNameToUnicode(name);
    }
    if (u != 0) Texts[code].assign(1, static_cast<char16_t>(u));
  }
}

// --- standard fonts, widths and metrics ----------------------------------------

int StandardFontIndex(std::string_view BaseFontName) {
  std::string name(BaseFontName);
  if (name.size() >= 2 && name.compare(name.size() - 2, 2, "MT") == 0) {
    name.resize(name.size() - 2);
    std::size_t at = name.find("MT-");
    if (at != std::string::npos) name.erase(at, 3);
  }
  name += '*';
  int result = 0;
  for (int i = 0; i < 14; ++i)
    if (kStandardFontPatterns[i].find(name) != std::string_view::npos) result = i + 1;
  return result;
}

bool StandardFontMetrics(int Index, double& Ascent, double& Descent) {
  if (Index < 1 || Index > 14) return false;
  Ascent = kStandardAscent[Index - 1];
  Descent = kStandardDescent[Index - 1];
  return true;
}

void SetStandardWidths(int Index, const TPDFCharsetNames& Names, TPDFCharsetWidths& Widths) {
  if (Index >= 1 && Index <= 12) {
    std::span<const std::int32_t> table = LatinWidths(Index);
    for (int code = 0; code < 256; ++code) {
      int row = LatinNameIndex(Names[code]);
      Widths[code] = row >= 0 ? table[row] : kUnknownStandardWidth;
    }
  } else if (Index == kSymbolFontIndex) {
    for (int code = 0; code < 256; ++code) {
      Widths[code] = kUnknownStandardWidth;
      for (const TPDFSymbolRow& row : kSymbolTable) {
        if (Names[code] == row.Name) {
          Widths[code] = row.Width;
          break;
        }
      }
    }
  } else if (Index == kZapfDingbatsFontIndex) {
    for (int code = kZapfDingbatsFirstCode; code <= kZapfDingbatsLastCode; ++code)
      Widths[code] = kZapfDingbatsWidths[code - kZapfDingbatsFirstCode];
  }
}

void SetSubstituteFontWidths(const TPDFCharsetNames&, TPDFCharsetWidths&) {
  // No system font stands in for a non-embedded font: nothing to overwrite.
}

double ReadMissingWidth(const TPDFDictionary* Descriptor, TPDFObjectResolver* Resolve) {
  TPDFObject* value = ResolvedKey(Descriptor, "MissingWidth", Resolve);
  if (value != nullptr && value->IsNumeric()) return value->AsNumericObj()->AsDouble();
  return 0;
}

void ReadSimpleFontWidths(const TPDFDictionary* FontDict, double MissingWidth,
                          TPDFObjectResolver* Resolve, TPDFCharsetWidths& Widths,
                          std::int32_t& FirstChar, std::int32_t& LastChar) {
  TPDFObject* first = ResolvedKey(FontDict, "FirstChar", Resolve);
  TPDFObject* last = ResolvedKey(FontDict, "LastChar", Resolve);
  bool haveFirst = first != nullptr && first->IsNumeric();
  bool haveLast = last != nullptr && last->IsNumeric();
  if (haveFirst) FirstChar = first->AsNumericObj()->AsInteger();
  if (haveLast) LastChar = std::min<std::int32_t>(last->AsNumericObj()->AsInteger(), 255);
  if (!haveFirst || !haveLast) return;
  TPDFObject* widthsObj = ResolvedKey(FontDict, "Widths", Resolve);
  TPDFArray* array = widthsObj != nullptr ? widthsObj->AsArrayObj() : nullptr;
  if (array == nullptr) return;
  Widths.fill(MissingWidth);
  // 64 bits: FirstChar near 2^31 must not overflow FirstChar + i.
  for (std::int64_t i = 0; i < array->Count(); ++i) {
    std::int64_t code = std::int64_t{FirstChar} + i;
    if (code > LastChar) break;
    if (code < 0) continue;
    TPDFObject* item = array->GetItem(static_cast<std::int32_t>(i));
    Widths[code] = item != nullptr && item->IsNumeric() ? item->AsNumericObj()->AsDouble() : 0;
  }
}

void ReadFontMetric(TPDFObject* Item, double& Value) {
  if (Item == nullptr || !Item->IsNumeric()) return;
  TPDFNumeric* number = Item->AsNumericObj();
  double real = number->AsDouble();
  // Some producers write these metrics in units of 1000 (0.9 for 900).
  if (real >= -1 && real <= 1)
    Value = real * 1000;
  else
    Value = number->AsInteger();
}

void ReadFontBBox(TPDFObject* BBox, TPDFObjectResolver* Resolve, TPDFFontBound& Bound) {
  TPDFObject* value = ResolveFontValue(BBox, Resolve);
  TPDFArray* array = value != nullptr ? value->AsArrayObj() : nullptr;
  if (array == nullptr || array->Count() != 4) return;
  std::int32_t* slots[4] = {&Bound.Left, &Bound.Bottom, &Bound.Right, &Bound.Top};
  for (int i = 0; i < 4; ++i) {
    TPDFObject* item = array->GetItem(i);
    if (item != nullptr && item->IsNumeric()) *slots[i] = item->AsNumericObj()->AsInteger();
  }
}

void ReadDescriptorMetrics(const TPDFDictionary* Descriptor, bool TrueType,
                           TPDFObjectResolver* Resolve, double& Ascent, double& Descent,
                           TPDFFontBound& Bound) {
  if (Descriptor == nullptr) return;
  ReadFontMetric(ResolvedKey(Descriptor, "Ascent", Resolve), Ascent);
  ReadFontMetric(ResolvedKey(Descriptor, "Descent", Resolve), Descent);
  ReadFontBBox(Descriptor->FindValueByKeyName("FontBBox", false), Resolve, Bound);
  if (!TrueType) return;
  double capHeight = 0;
  ReadFontMetric(ResolvedKey(Descriptor, "CapHeight", Resolve), capHeight);
  // Some TrueType producers leave Ascent/Descent at 0 or swap them.
  if (Ascent < Descent || (Ascent == 0 && Descent == 0)) {
    Ascent = capHeight - Ascent;
    Descent = -Descent;
  }
}
