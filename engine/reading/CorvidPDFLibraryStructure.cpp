/*
 * Implements the in-memory model of a PDF document: typed objects (null, boolean, number, name,
 * string, array, dictionary, stream, indirect reference) that serialize themselves through Output,
 * and the TPDFStructure store that creates, shares and removes them. The store's Make builds
 * objects inside an arena, in the document-wide list or, while page objects are being made, in a
 * page list that EndPageLifetime frees all at once. Containers hold raw pointers to objects of the
 * same store, so removal goes through RemoveObject or PurgeObject, which keep whatever another
 * container still holds. Common key names and names inside copied containers are shared through
 * lookup tables, which a name leaves when it is renamed or destroyed. Free helpers convert between
 * PDF text strings (PDFDocEncoding, or UTF-16 with a byte order mark) and UTF-16.
 */
#include "reading/CorvidPDFLibraryStructure.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <istream>
#include <memory>
#include <new>
#include <unordered_set>

#include "CorvidPDFLibraryCommon.h"

namespace {

// Store growth: never fewer than this many spare slots are added at once.
constexpr std::size_t kStoreReserveStep = 1000;
// Spare slots below which the store grows before appending.
constexpr std::size_t kStoreReserveLow = 100;
// Array output: a line break is inserted once a line is longer than this.
constexpr std::size_t kArrayOutputLineBytes = 80;

// Frequently used key names, shared through NewCommonName to save memory.
constexpr std::array<std::string_view, 31> kCommonNames = {"MediaBox",
                                                           "Length",
                                                           "CropBox",
                                                           "Type",
                                                           "Subtype",
                                                           "Name",
                                                           "Pages",
                                                           "Page",
                                                           "Parent",
                                                           "Font",
                                                           "Contents",
                                                           "BaseFont",
                                                           "PDF",
                                                           "Text",
                                                           "ImageB",
                                                           "ImageC",
                                                           "ImageI",
                                                           "Resources",
                                                           "ProcSet",
                                                           "ExtGState",
                                                           "Type1",
                                                           "TrueType",
                                                           "WinAnsiEncoding",
                                                           "Filter",
                                                           "FlateDecode",
                                                           "Annot",
                                                           "URI",
                                                           "Goto",
                                                           "XYZ",
                                                           "iSKP",
                                                           "KestrelPDF"};

// PDFDocEncoding (ISO 32000-1 Annex D.2): the bytes whose character differs
// from the byte's own value.
char16_t PDFDocHigh(std::uint8_t b) {
  // Eight consecutive bytes, indexed by the byte minus 0x18.
  static constexpr char16_t kLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                       0x02DD, 0x02DB, 0x02DA, 0x02DC};  // 0x18-0x1F
  // Thirty-one consecutive bytes, indexed by the byte minus 0x80; 0x9F is not in the table and is
  // handled below.
  static constexpr char16_t kHigh[31] = {
      0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,  // 0x80-0x87
      0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,  // 0x88-0x8F
      0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,  // 0x90-0x97
      0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E};         // 0x98-0x9E
  // Table ranges are checked first; the single bytes follow, and every other byte maps to the code
  // unit of the same value.
  if (b >= 0x18 && b <= 0x1F) return kLow[b - 0x18];
  if (b >= 0x80 && b <= 0x9E) return kHigh[b - 0x80];
  if (b == 0xA0) return 0x20AC;
  if (b == 0x16) return 0x0017;
  // Bytes with no character in the encoding give U+FFFD, the Unicode replacement character.
  if (b == 0x7F || b == 0x9F || b == 0xAD) return 0xFFFD;
  return b;
}

// UTF-16 surrogate ranges: a high unit must be followed directly by a low one to form a pair.
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Replaces unpaired surrogates with U+FFFD.
std::u16string RepairSurrogates(const std::u16string& in) {
  std::u16string out;
  out.reserve(in.size());
  // Walks the units once, copying valid pairs whole; e.g. [D800, 0041] gives [FFFD, 0041], and a
  // lone DC00 also becomes FFFD.
  for (std::size_t i = 0; i < in.size(); ++i) {
    char16_t c = in[i];
    if (IsHighSurrogate(c)) {
      if (i + 1 < in.size() && IsLowSurrogate(in[i + 1])) {
        out.push_back(c);
        // The pre-increment consumes the low half, so the loop's own ++i moves past the pair.
        out.push_back(in[++i]);
      } else {
        out.push_back(0xFFFD);
      }
    } else if (IsLowSurrogate(c)) {
      out.push_back(0xFFFD);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Byte of PDFDocEncoding for a character, or -1 when it has none: the byte
// of the same value when it maps to itself, else the first byte mapping to it.
int PDFDocByteOf(char16_t c) {
  // The fast path covers every byte that maps to its own value; only characters reached through
  // the tables need the scan below, which may call PDFDocHigh up to 256 times per character.
  if (c < 256 && PDFDocHigh(static_cast<std::uint8_t>(c)) == c) return c;
  for (int b = 0; b < 256; ++b) {
    if (PDFDocHigh(static_cast<std::uint8_t>(b)) == c) return b;
  }
  return -1;
}

std::string FormatNumber(double value, std::int32_t precNum) {
  // NaN and infinities print as 0, since PDF has no notation for them.
  if (!std::isfinite(value)) return "0";
  double scale = 1.0;
  // The exponent is capped at 300 so that pow stays finite; the scaled value is rounded to an
  // integer, and the decimal point is put back as text below.
  if (precNum > 0) scale = std::pow(10.0, std::min(precNum, 300));
  double r = std::nearbyint(value * scale);
  // A value that rounds to zero at this precision prints as "0", with no sign; e.g. 0.00004 at
  // four places gives r = 0.
  if (!std::isfinite(r) || r == 0) return "0";
  bool negative = r < 0;
  r = std::fabs(r);
  std::string digits;
  // Below 9e18 the integer fits an int64; larger magnitudes go through printf, where the 400-byte
  // buffer holds the 309 digits of the largest double.
  if (r < 9.0e18) {
    digits = std::to_string(static_cast<std::int64_t>(r));
  } else {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", r);
    digits = buf;
  }
  // Example with four places: 0.05 scales to 500; "500" is padded to "00500", the point goes in to
  // give "0.0500", and trailing zeros are stripped to "0.05". A value of 2 gives "2.0000", then
  // "2." and finally "2".
  if (precNum > 0) {
    std::size_t p = static_cast<std::size_t>(precNum);
    // Padding to precNum+1 digits makes sure a digit stays before the point, so values below 1
    // read "0.x".
    if (digits.size() <= p) digits.insert(0, p + 1 - digits.size(), '0');
    digits.insert(digits.size() - p, 1, '.');
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    if (!digits.empty() && digits.back() == '.') digits.pop_back();
  }
  return negative ? "-" + digits : digits;
}

}  // namespace

// ---------------------------------------------------------------------------
// Free helpers

char16_t PDFDocEncodingToUnicode(std::uint8_t Byte) { return PDFDocHigh(Byte); }

std::u16string PDFTextStringToUnicode(std::string_view Bytes) {
  std::u16string out;
  auto u8 = [&](std::size_t i) { return static_cast<std::uint8_t>(Bytes[i]); };
  // A FE FF byte order mark means UTF-16 big-endian; e.g. FE FF 00 41 gives the single unit
  // 0x0041.
  if (Bytes.size() >= 2 && u8(0) == 0xFE && u8(1) == 0xFF) {
    std::u16string units;
    units.reserve(Bytes.size() / 2);
    std::size_t i = 2;
    for (; i + 1 < Bytes.size(); i += 2)
      units.push_back(static_cast<char16_t>(u8(i) << 8 | u8(i + 1)));
    // An odd trailing byte becomes the high half of one last unit, with zero as its low half.
    if (i < Bytes.size()) units.push_back(static_cast<char16_t>(u8(i) << 8));
    // Unpaired surrogates from the file become U+FFFD, so the text is always well-formed UTF-16.
    return RepairSurrogates(units);
  }
  // A FF FE mark means little-endian units: the second byte of each pair is the high half.
  if (Bytes.size() >= 2 && u8(0) == 0xFF && u8(1) == 0xFE) {
    out.reserve(Bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < Bytes.size(); i += 2)
      out.push_back(static_cast<char16_t>(u8(i + 1) << 8 | u8(i)));
    return out;
  }
  // Without a byte order mark each byte is one PDFDocEncoding character.
  out.reserve(Bytes.size());
  for (std::size_t i = 0; i < Bytes.size(); ++i) out.push_back(PDFDocHigh(u8(i)));
  return out;
}

std::string UnicodeToPDFTextString(const std::u16string& Text) {
  std::u16string text = Text;
  // A leading pair of private-use units U+E7xx U+F8yy announces the length
  // (yy*256+xx) of the text that follows.
  if (text.size() >= 2 && (text[0] & 0xFF00) == 0xE700 && (text[1] & 0xFF00) == 0xF800) {
    // Example: units E705 F800 give n = 0*256 + 5 = 5, so only the five units after the pair are
    // kept; substr stops at the text's end when n is larger.
    std::size_t n = static_cast<std::size_t>((text[1] & 0xFF) << 8 | (text[0] & 0xFF));
    text = text.substr(2, n);
  }
  std::string bytes;
  bytes.reserve(text.size());
  // PDFDocEncoding is tried first, since it takes one byte per character; the first character
  // without a byte there sends the whole text to UTF-16.
  bool allDoc = true;
  for (char16_t c : text) {
    int b = PDFDocByteOf(c);
    if (b < 0) {
      allDoc = false;
      break;
    }
    bytes.push_back(static_cast<char>(b));
  }
  if (allDoc) return bytes;
  // The UTF-16BE form starts with the FE FF mark that PDFTextStringToUnicode looks for, followed
  // by two bytes per unit, high byte first.
  std::u16string units = RepairSurrogates(text);
  bytes.assign("\xFE\xFF");
  for (char16_t c : units) {
    bytes.push_back(static_cast<char>(c >> 8));
    bytes.push_back(static_cast<char>(c & 0xFF));
  }
  return bytes;
}

bool IsCommonPDFName(std::string_view Name) {
  // A linear search over the fixed list of 31 names; NewCommonName calls it for every key it is
  // asked for.
  return std::find(kCommonNames.begin(), kCommonNames.end(), Name) != kCommonNames.end();
}

std::int64_t RoundHalfEvenToInt64(double Value) {
  if (!std::isfinite(Value)) return 0;
  // nearbyint follows the current floating-point rounding mode, so ties go to even only while that
  // mode is the default.
  double r = std::nearbyint(Value);  // default rounding mode: ties to even
  // Anything outside the int64 range, from -2^63 to below 2^63, returns 0 rather than overflowing
  // the cast.
  if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) return 0;
  return static_cast<std::int64_t>(r);
}

// ---------------------------------------------------------------------------
// TPDFObject

TPDFObject::TPDFObject(TPDFStructure* AOwner, TPDFObjectKind AKind)
    : FOwner(AOwner), FKind(AKind) {}

bool TPDFObject::HasChanged() const { return FChanged; }

void TPDFObject::Purge() {
  if (FOwner) FOwner->RemoveObject(this);
}

// Only indirect references carry an object number; containers override this to pass the shift down
// to their children.
void TPDFObject::ShiftIndRef(std::int32_t) {}

// A scalar holds nothing; containers override this, and RemoveObject and the array and dictionary
// code depend on it to find holders.
bool TPDFObject::HasChild(const TPDFObject*) const { return false; }

// Marks the object as the body of indirect object ObjNum GenNum.
void TPDFObject::Own(std::int32_t ObjNum, std::int32_t GenNum) {
  FIsIndirect = true;
  FIndObjNum = ObjNum;
  FIndGenNum = GenNum;
}

// Each generated accessor checks the kind tag and returns null on a mismatch, so callers test the
// result instead of the type.
#define KPL_CHECKED_CAST(Method, Type, Kind)                                   \
  Type* TPDFObject::Method() {                                                 \
    return FKind == TPDFObjectKind::Kind ? static_cast<Type*>(this) : nullptr; \
  }
KPL_CHECKED_CAST(AsBooleanObj, TPDFBoolean, okBoolean)
KPL_CHECKED_CAST(AsNumericObj, TPDFNumeric, okNumeric)
KPL_CHECKED_CAST(AsNameObj, TPDFName, okName)
KPL_CHECKED_CAST(AsStringObj, TPDFString, okString)
KPL_CHECKED_CAST(AsArrayObj, TPDFArray, okArray)
KPL_CHECKED_CAST(AsDictionaryObj, TPDFDictionary, okDictionary)
KPL_CHECKED_CAST(AsStreamObj, TPDFStream, okStream)
KPL_CHECKED_CAST(AsIndRefObj, TPDFIndRef, okIndRef)
#undef KPL_CHECKED_CAST

TPDFObject* TPDFObject::Deref() {
  // Follows a single level of reference; the result may be null when no lookup is installed, or
  // another reference.
  if (FKind == TPDFObjectKind::okIndRef) return static_cast<TPDFIndRef*>(this)->Obj();
  return this;
}

// Lets callers read keys the same way from a dictionary and from a stream's dictionary; null for
// other kinds.
TPDFDictionary* TPDFObject::DictOrStreamDict() {
  if (FKind == TPDFObjectKind::okDictionary) return static_cast<TPDFDictionary*>(this);
  if (FKind == TPDFObjectKind::okStream) return static_cast<TPDFStream*>(this)->Dictionary();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Simple objects

TPDFNull::TPDFNull(TPDFStructure* AOwner) : TPDFObject(AOwner, TPDFObjectKind::okNull) {}
std::string TPDFNull::Output() const { return "null"; }

TPDFBoolean::TPDFBoolean(TPDFStructure* AOwner, bool AValue)
    : TPDFObject(AOwner, TPDFObjectKind::okBoolean), FValue(AValue) {}
std::string TPDFBoolean::Output() const { return FValue ? "true" : "false"; }
void TPDFBoolean::SetTo(bool Value) {
  FValue = Value;
  FChanged = true;
}

TPDFNumeric::TPDFNumeric(TPDFStructure* AOwner, double AValue)
    : TPDFObject(AOwner, TPDFObjectKind::okNumeric), FValue(AValue) {}
std::string TPDFNumeric::Output() const {
  // Written with the owner's PDFPrecNum decimal places, or four when the object has no owner.
  return FormatNumber(FValue, FOwner ? FOwner->PDFPrecNum : 4);
}
std::int32_t TPDFNumeric::AsInteger() const {
  // The rounded int64 is reduced to its low 32 bits; e.g. 3000000000 becomes -1294967296, and
  // 2^32+1 becomes 1. Values beyond the int64 range give 0.
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(RoundHalfEvenToInt64(FValue))));
}
void TPDFNumeric::SetTo(double Value) {
  FValue = Value;
  FChanged = true;
}

TPDFName::TPDFName(TPDFStructure* AOwner, std::string AValue)
    : TPDFObject(AOwner, TPDFObjectKind::okName), FValue(std::move(AValue)) {}

TPDFName::~TPDFName() {
  // The name leaves the store's lookup tables, so they never point at a destroyed object.
  if (FShared && FOwner) FOwner->ForgetSharedName(this);
  if (FCommon && FOwner) FOwner->ForgetCommonName(this);
}

std::string TPDFName::Output() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kEscaped = "/()#%[]{}<>";
  std::string out = "/";
  out.reserve(FValue.size() + 1);
  for (char ch : FValue) {
    auto b = static_cast<std::uint8_t>(ch);
    // Bytes outside printable ASCII, and PDF delimiters along with '#' and '%', are written as #
    // followed by two uppercase hex digits; e.g. a space becomes "#20".
    if (b < '!' || b > '~' || kEscaped.find(ch) != std::string_view::npos) {
      out.push_back('#');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}
void TPDFName::SetTo(const std::string& Value) {
  // The table finds a name by its value: a renamed one is no longer listed.
  if (FShared && FOwner) FOwner->ForgetSharedName(this);
  if (FCommon && FOwner) FOwner->ForgetCommonName(this);
  FValue = Value;
  FChanged = true;
}

TPDFString::TPDFString(TPDFStructure* AOwner, std::string AValue, TPDFStringMode AMode)
    : TPDFObject(AOwner, TPDFObjectKind::okString), StringMode(AMode), FValue(std::move(AValue)) {}
std::string TPDFString::Output() const {
  std::string out;
  // Hex mode writes two uppercase digits per byte between angle brackets, so any byte value
  // survives unchanged.
  if (StringMode == smHex) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.reserve(FValue.size() * 2 + 2);
    out.push_back('<');
    for (char ch : FValue) {
      auto b = static_cast<std::uint8_t>(ch);
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
    out.push_back('>');
    return out;
  }
  // Literal mode escapes backslash, both parentheses and five control characters; every other
  // byte, including other control bytes and bytes above 0x7F, is copied raw.
  out.reserve(FValue.size() + 2);
  out.push_back('(');
  for (char ch : FValue) {
    switch (ch) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '(':
        out += "\\(";
        break;
      case ')':
        out += "\\)";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out.push_back(ch);
    }
  }
  out.push_back(')');
  return out;
}
std::u16string TPDFString::AsTextString() const { return PDFTextStringToUnicode(FValue); }
void TPDFString::SetTo(const std::string& Value) {
  FValue = Value;
  FChanged = true;
}
void TPDFString::SetToTextString(const std::u16string& Value) {
  // The text is stored as PDFDocEncoding when it can be, otherwise as UTF-16BE with its mark, and
  // the string is switched to literal mode.
  FValue = UnicodeToPDFTextString(Value);
  StringMode = smLiteral;
  FChanged = true;
}

// ---------------------------------------------------------------------------
// TPDFArray

TPDFArray::TPDFArray(TPDFStructure* AOwner) : TPDFObject(AOwner, TPDFObjectKind::okArray) {}

std::string TPDFArray::Output() const {
  std::string out = "[ ";
  // lineStart is where the current output line begins; it follows newlines that an item writes
  // itself, such as the one closing a dictionary.
  std::size_t lineStart = 0;
  for (TPDFObject* item : Items) {
    if (item)
      out += item->Output();
    else
      out += "null";
    // Items are separated by one space, unless the item already ended the line.
    if (out.back() != '\n') out.push_back(' ');
    std::size_t lastLf = out.rfind('\n');
    if (lastLf != std::string::npos && lastLf + 1 > lineStart) lineStart = lastLf + 1;
    // Once the current line passes 80 bytes a break follows the item, so an item is never split
    // but a line may run over.
    if (out.size() - lineStart > kArrayOutputLineBytes) {
      out.push_back('\n');
      lineStart = out.size();
    }
  }
  out.push_back(']');
  return out;
}

bool TPDFArray::HasChanged() const {
  // Values are checked recursively; the change flag of a single nested object marks the array as
  // changed.
  if (FChanged) return true;
  for (TPDFObject* item : Items)
    if (item && item->HasChanged()) return true;
  return false;
}

void TPDFArray::Purge() {
  // PurgeObject drops the whole tree below the array, except parts that another container still
  // holds.
  if (FOwner) FOwner->PurgeObject(this);
}

void TPDFArray::ShiftIndRef(std::int32_t Offset) {
  for (TPDFObject* item : Items)
    if (item) item->ShiftIndRef(Offset);
}

bool TPDFArray::HasChild(const TPDFObject* AObject) const {
  return std::find(Items.begin(), Items.end(), AObject) != Items.end();
}

TPDFObject* TPDFArray::GetItem(std::int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return Items[static_cast<std::size_t>(Index)];
}

void TPDFArray::Add(TPDFObject* Value) {
  Items.push_back(Value);
  FChanged = true;
}

void TPDFArray::Insert(std::int32_t Index, TPDFObject* Value) {
  if (Index < 0 || Index > Count()) return;
  // Index may equal Count, which appends.
  Items.insert(Items.begin() + Index, Value);
  FChanged = true;
}

void TPDFArray::Replace(std::int32_t Index, TPDFObject* Obj) {
  if (Index < 0 || Index >= Count()) return;
  TPDFObject* old = Items[static_cast<std::size_t>(Index)];
  // The slot is overwritten before RemoveObject runs; otherwise the array would still hold the old
  // object and RemoveObject would keep it.
  Items[static_cast<std::size_t>(Index)] = Obj;
  FChanged = true;
  // The old object is removed from the store only when no other container holds it, and never when
  // it is the new value itself.
  if (old && old != Obj && FOwner) FOwner->RemoveObject(old);
}

void TPDFArray::ReplaceNoKill(std::int32_t Index, TPDFObject* Obj) {
  if (Index < 0 || Index >= Count()) return;
  // Unlike Replace, the previous object stays in the store for the caller's use.
  Items[static_cast<std::size_t>(Index)] = Obj;
  FChanged = true;
}

void TPDFArray::Delete(std::int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  TPDFObject* old = Items[static_cast<std::size_t>(Index)];
  // Erased before RemoveObject for the same reason as in Replace.
  Items.erase(Items.begin() + Index);
  FChanged = true;
  if (old && FOwner) FOwner->RemoveObject(old);
}

void TPDFArray::Move(std::int32_t Index, std::int32_t NewPos) {
  if (Index < 0 || Index >= Count() || NewPos < 0 || NewPos >= Count() || Index == NewPos) return;
  TPDFObject* item = Items[static_cast<std::size_t>(Index)];
  // NewPos is an index into the list after removal: e.g. [a, b, c] with Index 0 and NewPos 2 gives
  // [b, c, a].
  Items.erase(Items.begin() + Index);
  Items.insert(Items.begin() + NewPos, item);
  FChanged = true;
}

void TPDFArray::Clear() {
  std::vector<TPDFObject*> old;
  // The list is emptied first so this array no longer counts as a holder; duplicates are then
  // collapsed, so each distinct object goes to RemoveObject exactly once.
  old.swap(Items);
  FChanged = true;
  if (!FOwner) return;
  std::sort(old.begin(), old.end());
  old.erase(std::unique(old.begin(), old.end()), old.end());
  for (TPDFObject* item : old)
    if (item) FOwner->RemoveObject(item);
}

void TPDFArray::ReserveItems(std::int32_t Count) {
  if (Count > 0) Items.reserve(Items.size() + static_cast<std::size_t>(Count));
}

std::int32_t TPDFArray::ItemIndexMatch(const TPDFObject* AObject) const {
  if (!AObject) return -1;
  // Items match by their written form, not by identity: a different object with equal output
  // counts, and every item is serialized on each call.
  std::string text = AObject->Output();
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Items[i] && Items[i]->Output() == text) return static_cast<std::int32_t>(i);
  return -1;
}

bool TPDFArray::AllItemsNumeric() const {
  // Null slots count as non-numeric; an empty array gives true.
  return std::all_of(Items.begin(), Items.end(), [](TPDFObject* o) { return o && o->IsNumeric(); });
}

std::int32_t TPDFArray::Reserved() const {
  // Spare capacity left before the item list must grow.
  return static_cast<std::int32_t>(Items.capacity() - Items.size());
}

// ---------------------------------------------------------------------------
// TPDFDictionary

TPDFDictionary::TPDFDictionary(TPDFStructure* AOwner)
    : TPDFObject(AOwner, TPDFObjectKind::okDictionary) {}

std::string TPDFDictionary::Output() const {
  // A dictionary with one entry or none is written on a single line unless the owner asks for the
  // old layout; a dictionary without owner always uses the multi-line form.
  bool multi = Entries.size() > 1 || (FOwner ? FOwner->OldFormat : true);
  std::string out = "<<";
  out.push_back(multi ? '\n' : ' ');
  for (const TPDFEntry& e : Entries) {
    if (!e.Key || !e.Value) {
      // An entry missing its key or value is written as a PDF comment line, so the output still
      // parses.
      out += "% bug \n";
      continue;
    }
    out += e.Key->Output();
    out.push_back(' ');
    out += e.Value->Output();
    if (multi) {
      if (out.back() != '\n') out.push_back('\n');
    } else {
      out.push_back(' ');
    }
  }
  // The closing newline is relied on by TPDFStream::Output, which writes "stream" right after it.
  out += ">>\n";
  return out;
}

bool TPDFDictionary::HasChanged() const {
  if (FChanged) return true;
  // Only values are checked: keys are names, which are shared and renamed through RenameKey.
  for (const TPDFEntry& e : Entries)
    if (e.Value && e.Value->HasChanged()) return true;
  return false;
}

void TPDFDictionary::Purge() {
  if (FOwner) FOwner->PurgeObject(this);
}

void TPDFDictionary::ShiftIndRef(std::int32_t Offset) {
  for (const TPDFEntry& e : Entries)
    if (e.Value) e.Value->ShiftIndRef(Offset);
}

bool TPDFDictionary::HasChild(const TPDFObject* AObject) const {
  if (!AObject) return false;
  for (const TPDFEntry& e : Entries)
    if (e.Key == AObject || e.Value == AObject) return true;
  return false;
}

TPDFEntry TPDFDictionary::GetEntry(std::int32_t Index) const {
  if (Index < 0 || Index >= Count()) return {};
  return Entries[static_cast<std::size_t>(Index)];
}

std::int32_t TPDFDictionary::FindIndexByKeyName(std::string_view Key) const {
  // The first matching key wins; later duplicates read from the file are never found by name.
  for (std::size_t i = 0; i < Entries.size(); ++i)
    if (Entries[i].Key && Entries[i].Key->Name() == Key) return static_cast<std::int32_t>(i);
  return -1;
}

TPDFObject* TPDFDictionary::FindValueByKeyName(std::string_view Key, bool FollowRef) const {
  std::int32_t i = FindIndexByKeyName(Key);
  if (i < 0) return nullptr;
  TPDFObject* v = Entries[static_cast<std::size_t>(i)].Value;
  // FollowRef follows a single level, through the owner's lookup.
  if (FollowRef && v && v->IsIndRef()) return static_cast<TPDFIndRef*>(v)->Obj();
  return v;
}

std::int32_t TPDFDictionary::IntValue(std::string_view Key, std::int32_t Default) const {
  TPDFObject* v = FindValueByKeyName(Key, true);
  // Follows one reference, then rounds through AsInteger, so the result wraps to 32 bits.
  if (v && v->IsNumeric()) return static_cast<TPDFNumeric*>(v)->AsInteger();
  return Default;
}

std::string TPDFDictionary::StringValue(std::string_view Key) const {
  TPDFObject* v = FindValueByKeyName(Key, true);
  if (!v) return {};
  switch (v->Kind()) {
    case TPDFObjectKind::okName:
      return static_cast<TPDFName*>(v)->Name();
    case TPDFObjectKind::okString:
      return static_cast<TPDFString*>(v)->AsString();
    case TPDFObjectKind::okArray:
      // An array gives its written form, e.g. "[ 1 2 ]", not its items' values.
      return v->Output();
    default:
      return {};
  }
}

std::string TPDFDictionary::DictType() const {
  // The value is not dereferenced: a /Type given by reference reads as empty.
  TPDFObject* v = FindValueByKeyName("Type", false);
  if (v && v->IsName()) return static_cast<TPDFName*>(v)->Name();
  return {};
}

void TPDFDictionary::Add(const std::string& KeyName, TPDFObject* Value) {
  // An entry whose value is the dictionary itself is refused, and a dictionary without owner
  // cannot make key names, so it stays unchanged.
  if (Value == this || !FOwner) return;
  TPDFName* key = FOwner->NewCommonName(KeyName);
  std::int32_t i = FindIndexByKeyName(KeyName);
  if (i >= 0) {
    // An existing key keeps its position and gets the new key and value; the previous value stays
    // in the store.
    Entries[static_cast<std::size_t>(i)] = {key, Value};
  } else {
    Entries.push_back({key, Value});
  }
  FChanged = true;
}

void TPDFDictionary::DeleteEntryByKeyName(std::string_view Key) {
  std::int32_t i = FindIndexByKeyName(Key);
  if (i < 0) return;
  // The removed key and value stay in the store; only the entry is gone.
  Entries.erase(Entries.begin() + i);
  FChanged = true;
}

void TPDFDictionary::Clear() {
  std::vector<TPDFEntry> old;
  // Both keys and values are removed after deduplication, so a key shared by several entries is
  // passed once; common names survive, since RemoveObject skips them.
  old.swap(Entries);
  FChanged = true;
  if (!FOwner) return;
  std::vector<TPDFObject*> objs;
  for (const TPDFEntry& e : old) {
    if (e.Key) objs.push_back(e.Key);
    if (e.Value) objs.push_back(e.Value);
  }
  std::sort(objs.begin(), objs.end());
  objs.erase(std::unique(objs.begin(), objs.end()), objs.end());
  for (TPDFObject* o : objs) FOwner->RemoveObject(o);
}

void TPDFDictionary::RenameKey(std::string_view OldName, const std::string& NewName) {
  // Every entry with the old name is renamed, not just the first.
  for (TPDFEntry& e : Entries) {
    if (e.Key && e.Key->Name() == OldName) {
      // A key shared with other containers is replaced, not renamed, so
      // that only this dictionary's entry changes.
      if (e.Key->Shared() && FOwner)
        e.Key = FOwner->NewName(NewName);
      else
        e.Key->SetTo(NewName);
      FChanged = true;
    }
  }
}

void TPDFDictionary::Assign(TPDFDictionary* Dict) {
  if (!Dict || Dict == this) return;
  if (Dict->Owner() == FOwner || !FOwner) {
    Entries = Dict->Entries;
  } else {
    // An entry list from another store would point at that store's objects; writing the dictionary
    // out and parsing it with this store's Decode rebuilds it from objects this store owns.
    TPDFObject* copy = FOwner->Decode(Dict->Output());
    if (copy->IsDictionary()) Entries = static_cast<TPDFDictionary*>(copy)->Entries;
  }
  FChanged = true;
}

// ---------------------------------------------------------------------------
// TPDFStream

TPDFStream::TPDFStream(TPDFStructure* AOwner) : TPDFObject(AOwner, TPDFObjectKind::okStream) {
  // A stream without owner has no dictionary; Output then writes an empty one.
  if (AOwner) FDictionary = AOwner->NewDictionary();
}

TPDFStream::TPDFStream(TPDFStructure* AOwner, std::string Content, TPDFDictionary* StreamDict)
    : TPDFObject(AOwner, TPDFObjectKind::okStream),
      FDictionary(StreamDict),
      FStream(std::move(Content)) {
  // The content is taken as it is: /Length is not set here, unlike SetStream.
  if (!FDictionary && AOwner) FDictionary = AOwner->NewDictionary();
}

TPDFStream::~TPDFStream() = default;

std::string TPDFStream::Output() const {
  // Reading the data first makes deferred data stored, which also writes its /Length into the
  // dictionary written next.
  const std::string_view data = Stream();
  std::string out = FDictionary ? FDictionary->Output() : std::string("<< >>\n");
  out.reserve(out.size() + data.size() + 20);
  out += "stream\n";
  out += data;
  out += "\nendstream";
  return out;
}

bool TPDFStream::HasChanged() const {
  return FChanged || (FDictionary && FDictionary->HasChanged());
}

void TPDFStream::Purge() {
  if (FOwner) FOwner->PurgeObject(this);
}

void TPDFStream::ShiftIndRef(std::int32_t Offset) {
  if (FDictionary) FDictionary->ShiftIndRef(Offset);
}

bool TPDFStream::HasChild(const TPDFObject* AObject) const {
  return AObject && (AObject == FDictionary || (FDictionary && FDictionary->HasChild(AObject)));
}

std::string_view TPDFStream::Stream() const {
  // Deferred data is produced once and kept, so later reads cost nothing.
  if (FDeferred) StoreDeferred();
  // Borrowed bytes are read in place from the lender's memory; otherwise the stream's own copy is
  // used.
  if (FIsBorrowed) return FBorrowed;
  return FStream;
}

void TPDFStream::StoreDeferred() const {
  std::unique_ptr<TPDFStreamSource> source = std::move(FDeferred);
  std::string data;
  // The source is taken out of the stream before producing, so it is freed when this call returns;
  // SIZE_MAX means no bound.
  source->AppendTo(data, SIZE_MAX);
  // Stored data has its /Length, as SetStream gives it.
  const_cast<TPDFStream*>(this)->SetStream(std::move(data));
}

void TPDFStream::SetStreamView(std::string_view Bytes, const TPDFSourceBytes* Lender) {
  FDeferred.reset();
  // Swapping with an empty string frees the owned buffer's capacity, which clear would keep.
  std::string().swap(FStream);
  FBorrowed = Bytes;
  FIsBorrowed = true;
  FLender = Lender;
}

void TPDFStream::SetDeferredData(std::unique_ptr<TPDFStreamSource> Source) {
  std::string().swap(FStream);
  FBorrowed = {};
  FIsBorrowed = false;
  FLender = nullptr;
  FDeferred = std::move(Source);
  // The source produces the data later, in Stream or in the readers, so nothing is read now.
  FChanged = true;
}

void TPDFStream::SetStream(std::string Value) {
  FDeferred.reset();
  FBorrowed = {};
  FIsBorrowed = false;
  FLender = nullptr;
  FStream = std::move(Value);
  FChanged = true;
  if (!FDictionary || !FOwner) return;
  // The dictionary's /Length is kept in step with the bytes; e.g. 1200 bytes give /Length 1200.
  double length = static_cast<double>(FStream.size());
  TPDFObject* old = FDictionary->FindValueByKeyName("Length", false);
  // A numeric /Length is updated in place; anything else there, such as an indirect reference, is
  // replaced by a new number.
  if (old && old->IsNumeric()) {
    static_cast<TPDFNumeric*>(old)->SetTo(length);
  } else {
    FDictionary->Add("Length", FOwner->NewNumeric(length));
  }
}

void TPDFStream::SetTo(const std::string& NewStream, bool Compress) {
  if (Compress && FOwner && FDictionary) {
    // compressBound gives zlib's worst-case size; compress2 shrinks size to the bytes actually
    // written.
    uLongf size = compressBound(static_cast<uLong>(NewStream.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(NewStream.data()),
                  static_cast<uLong>(NewStream.size()), Z_DEFAULT_COMPRESSION) == Z_OK) {
      packed.resize(size);
      // /Filter is set only once compression has succeeded, so the dictionary never names a filter
      // the data lacks.
      FDictionary->Add("Filter", FOwner->NewCommonName("FlateDecode"));
      SetStream(std::move(packed));
      return;
    }
  }
  // Uncompressed or failed data must not claim a filter, so any /Filter entry is dropped.
  if (FDictionary) FDictionary->DeleteEntryByKeyName("Filter");
  SetStream(NewStream);
}

void TPDFStream::SetToTextString(const std::u16string& NewStream, bool Compress) {
  SetTo(UnicodeToPDFTextString(NewStream), Compress);
}

void TPDFStream::SetDict(TPDFDictionary* NewDictionary) {
  if (NewDictionary == FDictionary) return;
  TPDFDictionary* old = FDictionary;
  FDictionary = NewDictionary;
  FChanged = true;
  // The replaced dictionary leaves the store unless another object still holds it.
  if (old && FOwner) FOwner->RemoveObject(old);
}

void TPDFStream::SetLinkedObject(std::unique_ptr<TPDFLinkedObject> Value) {
  FLinkedObject = std::move(Value);
}

TPDFObject* TPDFStream::FindValueByKeyName(std::string_view Key, bool FollowRef) const {
  return FDictionary ? FDictionary->FindValueByKeyName(Key, FollowRef) : nullptr;
}

// ---------------------------------------------------------------------------
// TPDFIndRef

TPDFIndRef::TPDFIndRef(TPDFStructure* AOwner, std::int32_t AObjNum, std::int32_t AGenNum)
    : TPDFObject(AOwner, TPDFObjectKind::okIndRef), ObjNum(AObjNum), GenNum(AGenNum) {}

std::string TPDFIndRef::Output() const {
  return std::to_string(ObjNum) + " " + std::to_string(GenNum) + " R";
}

void TPDFIndRef::ShiftIndRef(std::int32_t Offset) {
  // Adds through unsigned arithmetic, so an overflow wraps around instead of being undefined.
  ObjNum = static_cast<std::int32_t>(static_cast<std::uint32_t>(ObjNum) +
                                     static_cast<std::uint32_t>(Offset));
}

TPDFObject* TPDFIndRef::Obj() {
  // Without an owner or an installed lookup the reference cannot be resolved and gives null.
  if (FOwner == nullptr || FOwner->OnIndObjLookup == nullptr) return nullptr;
  return FOwner->OnIndObjLookup->IndObjLookup(ObjNum, GenNum);
}

// ---------------------------------------------------------------------------
// TPDFRectangle

TPDFRectangle::TPDFRectangle(TPDFArray* AArray) {
  // Only an array of exactly four numbers builds the rectangle; otherwise every getter returns 0
  // and SetLeft does nothing.
  if (!AArray || AArray->Count() != 4 || !AArray->AllItemsNumeric()) return;
  FArray = AArray;
  FLLX = AArray->GetItem(0)->AsNumericObj();
  FLLY = AArray->GetItem(1)->AsNumericObj();
  FURX = AArray->GetItem(2)->AsNumericObj();
  FURY = AArray->GetItem(3)->AsNumericObj();
  // The corners are ordered so that lower-left is the smaller value; e.g. [612 792 0 0] gives Left
  // 0, Bottom 0, Right 612, Top 792. Only the pointers are swapped, not the array.
  if (FLLX->AsDouble() > FURX->AsDouble()) std::swap(FLLX, FURX);
  if (FLLY->AsDouble() > FURY->AsDouble()) std::swap(FLLY, FURY);
}

double TPDFRectangle::Left() const { return FLLX ? FLLX->AsDouble() : 0.0; }
double TPDFRectangle::Bottom() const { return FLLY ? FLLY->AsDouble() : 0.0; }
double TPDFRectangle::Right() const { return FURX ? FURX->AsDouble() : 0.0; }
double TPDFRectangle::Top() const { return FURY ? FURY->AsDouble() : 0.0; }
void TPDFRectangle::SetLeft(double Value) {
  // Writes through to the array's number object, which marks it changed.
  if (FLLX) FLLX->SetTo(Value);
}

double TPDFRectangle::GetDimension(int Dimension) const {
  switch (Dimension) {
    case pdLeft:
      return Left();
    case pdTop:
      return Top();
    case pdWidth:
      return Width();
    case pdHeight:
      return Height();
    case pdRight:
      return Right();
    case pdBottom:
      return Bottom();
    // An unknown dimension code gives 0.
    default:
      return 0.0;
  }
}

// ---------------------------------------------------------------------------
// TPDFStructure

TPDFStructure::TPDFStructure() { Clear(); }

TPDFStructure::~TPDFStructure() {
  // The objects go first (members are destroyed after this body); an empty
  // table makes the shared names' farewells cheap.
  FSharedNames.clear();
  FPageSharedNames.clear();
  FCommonNames.clear();
  FPageCommonNames.clear();
}

void TPDFStructure::EndPageLifetime() {
  // The tables go first so the names' destructors find nothing to erase; objects must be destroyed
  // before the arena frees the memory they live in.
  FPageSharedNames.clear();
  FPageCommonNames.clear();
  FPageObjects.clear();
  FPageArena.release();
  FPageOpen = false;
}

TPDFStructure::TKeepWith::TKeepWith(TPDFStructure& Store,
                                    std::initializer_list<const TPDFObject*> Holders)
    : FStore(Store) {
  // The keep depth is raised when any holder is null or a document-level object; an empty holder
  // list raises nothing.
  for (const TPDFObject* h : Holders)
    if (h == nullptr || !h->PageScoped()) FRaised = true;
  if (FRaised) ++FStore.FKeepDepth;
}

TPDFStructure::TKeepWith::~TKeepWith() {
  if (FRaised) --FStore.FKeepDepth;
}

bool TPDFStructure::Holds(const TPDFObject* Obj) const {
  auto same = [&](const auto& o) { return o.get() == Obj; };
  // Searched from the newest object back, where recently made objects are found sooner.
  return std::any_of(Objects.rbegin(), Objects.rend(), same) ||
         std::any_of(FPageObjects.rbegin(), FPageObjects.rend(), same);
}

// Only the destructor runs: the memory belongs to the arena and is freed by its release.
void TPDFObjectDestroy::operator()(TPDFObject* Obj) const { std::destroy_at(Obj); }

template <class T, class... Args>
T* TPDFStructure::Make(Args&&... args) {
  // Page-scoped objects come from the page arena and are freed together by EndPageLifetime.
  if (MakingPageObjects()) {
    T* obj = new (FPageArena.allocate(sizeof(T), alignof(T))) T(this, std::forward<Args>(args)...);
    obj->FPageScoped = true;
    FPageObjects.emplace_back(obj);
    return obj;
  }
  // Grow geometrically (at least kStoreReserveStep at a time) so that a
  // document with a million objects does not copy the list a thousand times.
  // The slot is there before the object is built, so the push cannot throw.
  if (Objects.capacity() - Objects.size() < kStoreReserveLow)
    Objects.reserve(Objects.size() + std::max(kStoreReserveStep, Objects.size() / 2));
  // A constructor that throws leaves only unused arena bytes behind.
  T* obj = new (FArena.allocate(sizeof(T), alignof(T))) T(this, std::forward<Args>(args)...);
  // Example of the growth above: with 10000 objects and 50 spare slots, space for 15000 is
  // reserved (half the size being above 1000).
  Objects.emplace_back(obj);
  return obj;
}

TPDFNull* TPDFStructure::NewNull() { return Make<TPDFNull>(); }
TPDFBoolean* TPDFStructure::NewBoolean(bool Value) { return Make<TPDFBoolean>(Value); }
TPDFNumeric* TPDFStructure::NewNumeric(double Value) { return Make<TPDFNumeric>(Value); }
TPDFName* TPDFStructure::NewName(const std::string& Value) { return Make<TPDFName>(Value); }

TPDFName* TPDFStructure::FindName(std::string_view Name) const {
  // A page's names are found only while page objects are made: a document
  // object must not take one.
  for (const auto* list : {&Objects, MakingPageObjects() ? &FPageObjects : nullptr}) {
    if (list == nullptr) continue;
    for (const auto& o : *list)
      if (o->IsName() && static_cast<TPDFName*>(o.get())->Name() == Name)
        return static_cast<TPDFName*>(o.get());
  }
  return nullptr;
}

TPDFName* TPDFStructure::NewCommonName(const std::string& Value) {
  // A name outside the common list is always a new object, never shared.
  if (!IsCommonPDFName(Value)) return NewName(Value);
  // The document table is checked first, so a page reuses a document-level name when one exists.
  auto it = FCommonNames.find(Value);
  if (it != FCommonNames.end()) return it->second;
  // A new common name goes to the table of the current mode, so a page's common names never
  // outlive the page in the document table.
  auto& table = MakingPageObjects() ? FPageCommonNames : FCommonNames;
  if (&table != &FCommonNames) {
    auto page = table.find(Value);
    if (page != table.end()) return page->second;
  }
  TPDFName* name = NewName(Value);
  // FCommon also keeps RemoveObject from deleting the name while entries elsewhere may use it.
  name->FCommon = true;
  table.emplace(name->Name(), name);
  return name;
}

void TPDFStructure::ForgetCommonName(TPDFName* Name) {
  for (auto* table : {&FCommonNames, &FPageCommonNames}) {
    auto it = table->find(Name->Name());
    // Only an entry pointing at this very object is erased; another name with the same value keeps
    // its place.
    if (it != table->end() && it->second == Name) table->erase(it);
  }
}

TPDFName* TPDFStructure::SharedName(std::string_view Value) {
  // Same lookup order as NewCommonName: document table, then the page table while page objects are
  // made.
  auto it = FSharedNames.find(Value);
  if (it != FSharedNames.end()) return it->second;
  auto& table = MakingPageObjects() ? FPageSharedNames : FSharedNames;
  if (&table != &FSharedNames) {
    auto page = table.find(Value);
    if (page != table.end()) return page->second;
  }
  TPDFName* name = Make<TPDFName>(std::string(Value));
  table.emplace(name->Name(), name);
  name->FShared = true;
  return name;
}

void TPDFStructure::ForgetSharedName(TPDFName* Name) {
  // The flag is cleared so that the destructor does not search the tables again.
  Name->FShared = false;
  for (auto* table : {&FSharedNames, &FPageSharedNames}) {
    auto it = table->find(Name->Name());
    if (it != table->end() && it->second == Name) table->erase(it);
  }
}

TPDFString* TPDFStructure::NewString(const std::string& Value, TPDFStringMode Mode) {
  return Make<TPDFString>(Value, Mode);
}

TPDFDictionary* TPDFStructure::NewDictionary() { return Make<TPDFDictionary>(); }
TPDFArray* TPDFStructure::NewArray() { return Make<TPDFArray>(); }

TPDFArray* TPDFStructure::NewArray(const std::vector<TPDFObject*>& Value) {
  TPDFArray* a = NewArray();
  // The given pointers are adopted as they are: they must belong to this store, and the array is
  // not marked changed.
  a->Items = Value;
  return a;
}

TPDFArray* TPDFStructure::NewIntArray(const std::vector<std::int32_t>& Value) {
  TPDFArray* a = NewArray();
  a->Items.reserve(Value.size());
  // Each integer becomes a separate numeric object.
  for (std::int32_t v : Value) a->Items.push_back(NewNumeric(v));
  return a;
}

TPDFArray* TPDFStructure::NewDoubleArray(const std::vector<double>& Value) {
  TPDFArray* a = NewArray();
  a->Items.reserve(Value.size());
  for (double v : Value) a->Items.push_back(NewNumeric(v));
  return a;
}

TPDFIndRef* TPDFStructure::NewIndirectRef(std::int32_t ObjNum, std::int32_t GenNum) {
  return Make<TPDFIndRef>(ObjNum, GenNum);
}

TPDFStream* TPDFStructure::NewStream(const std::string& Value, bool Compress) {
  TPDFStream* s = Make<TPDFStream>();
  s->SetTo(Value, Compress);
  // SetTo marks the stream and its dictionary changed; a newly built stream starts unchanged.
  s->SetChanged(false);
  if (s->Dictionary()) s->Dictionary()->SetChanged(false);
  return s;
}

TPDFStream* TPDFStructure::NewStream(const TKPLByteArray& Value, bool Compress) {
  return NewStream(std::string(Value.begin(), Value.end()), Compress);
}

// The content is stored as given, with no /Length entry added.
TPDFStream* TPDFStructure::NewStreamWithDict(const std::string& Value, TPDFDictionary* StreamDict) {
  return Make<TPDFStream>(Value, StreamDict);
}

TPDFObject* TPDFStructure::NewCopy(const TPDFObject& Source) {
  // Depth counts the containers around Obj; InContainer tells a name the
  // parser would share from one standing alone.
  auto copy = [this](auto& self, const TPDFObject& Obj, int Depth,
                     bool InContainer) -> TPDFObject* {
    switch (Obj.Kind()) {
      case TPDFObjectKind::okNull:
        return NewNull();
      case TPDFObjectKind::okBoolean:
        return NewBoolean(static_cast<const TPDFBoolean&>(Obj).AsBoolean());
      case TPDFObjectKind::okNumeric:
        return NewNumeric(static_cast<const TPDFNumeric&>(Obj).AsDouble());
      case TPDFObjectKind::okName: {
        const std::string& name = static_cast<const TPDFName&>(Obj).Name();
        // Names inside containers are shared, as the parser shares them; a name copied alone gets
        // its own object.
        return InContainer ? SharedName(name) : NewName(name);
      }
      case TPDFObjectKind::okString: {
        const auto& str = static_cast<const TPDFString&>(Obj);
        return NewString(str.AsString(), str.StringMode);
      }
      case TPDFObjectKind::okIndRef: {
        const auto& ref = static_cast<const TPDFIndRef&>(Obj);
        // The reference keeps the same numbers, so it resolves through this store's lookup, not
        // the source's.
        return NewIndirectRef(ref.ObjNum, ref.GenNum);
      }
      case TPDFObjectKind::okArray: {
        // Past the nesting limit a container becomes null, so a very deep or cyclic source cannot
        // recurse without end.
        if (Depth >= kpl_limits::kMaxObjectNesting) return NewNull();
        const auto& from = static_cast<const TPDFArray&>(Obj);
        TPDFArray* to = NewArray();
        to->Items.reserve(from.Items.size());
        for (const TPDFObject* item : from.Items)
          if (item != nullptr) to->Items.push_back(self(self, *item, Depth + 1, true));
        return to;
      }
      case TPDFObjectKind::okDictionary: {
        if (Depth >= kpl_limits::kMaxObjectNesting) return NewNull();
        const auto& from = static_cast<const TPDFDictionary&>(Obj);
        TPDFDictionary* to = NewDictionary();
        to->Entries.reserve(from.Entries.size());
        for (const TPDFEntry& e : from.Entries) {
          // Entries missing a key or a value are left out of the copy.
          if (e.Key == nullptr || e.Value == nullptr) continue;
          TPDFName* key = SharedName(e.Key->Name());
          to->Entries.push_back({key, self(self, *e.Value, Depth + 1, true)});
        }
        return to;
      }
      case TPDFObjectKind::okStream: {
        if (Depth >= kpl_limits::kMaxObjectNesting) return NewNull();
        const auto& from = static_cast<const TPDFStream&>(Obj);
        TPDFDictionary* dict = from.Dictionary() == nullptr
                                   ? NewDictionary()
                                   : self(self, *from.Dictionary(), Depth, true)->AsDictionaryObj();
        return NewStreamWithDict(std::string(from.Stream()), dict);
      }
    }
    return NewNull();
  };
  return copy(copy, Source, 0, false);
}

void TPDFStructure::RemoveObject(TPDFObject* Obj) {
  if (!Obj) return;
  // Search by address first: Obj may already be gone, so it is not touched
  // until it is known to live in this store.
  if (!Holds(Obj)) return;
  // Obj is touched only after Holds has confirmed it is alive in this store.
  auto& list = Obj->PageScoped() ? FPageObjects : Objects;
  auto same = [&](const auto& o) { return o.get() == Obj; };
  // Common names are shared by many dictionaries and are never removed here.
  if (Obj->IsName() && static_cast<TPDFName*>(Obj)->Common()) return;
  for (const auto* all : {&Objects, &FPageObjects})
    for (const auto& o : *all)
      if (o.get() != Obj && o->HasChild(Obj)) return;
  auto it = std::find_if(list.rbegin(), list.rend(), same);
  // The newest entry for Obj is erased, which destroys it.
  if (it != list.rend()) list.erase(std::next(it).base());
}

void TPDFStructure::PurgeObject(TPDFObject* Root) {
  if (!Root) return;
  // Every live object, so that stale pointers in containers are never followed.
  std::unordered_set<const TPDFObject*> live;
  for (const auto* all : {&Objects, &FPageObjects})
    for (const auto& o : *all) live.insert(o.get());
  if (!live.count(Root)) return;
  // Everything reachable from Root through containers.
  auto children = [](const TPDFObject* o, std::vector<TPDFObject*>& out) {
    switch (o->Kind()) {
      case TPDFObjectKind::okArray:
        for (TPDFObject* i : static_cast<const TPDFArray*>(o)->Items) out.push_back(i);
        break;
      case TPDFObjectKind::okDictionary:
        for (const TPDFEntry& e : static_cast<const TPDFDictionary*>(o)->Entries) {
          out.push_back(e.Key);
          out.push_back(e.Value);
        }
        break;
      case TPDFObjectKind::okStream:
        out.push_back(static_cast<const TPDFStream*>(o)->Dictionary());
        break;
      default:
        break;
    }
  };
  std::unordered_set<const TPDFObject*> tree;
  std::vector<TPDFObject*> work{Root}, kids;
  while (!work.empty()) {
    TPDFObject* o = work.back();
    work.pop_back();
    // Depth-first walk of live objects only; the tree set stops cycles and shared subtrees from
    // being visited twice.
    if (!o || !live.count(o) || !tree.insert(o).second) continue;
    kids.clear();
    children(o, kids);
    work.insert(work.end(), kids.begin(), kids.end());
  }
  // Objects of the tree still referenced from outside it stay, with all
  // they contain; so do shared common names.
  std::unordered_set<const TPDFObject*> keep;
  for (const auto* all : {&Objects, &FPageObjects}) {
    for (const auto& o : *all) {
      if (tree.count(o.get())) continue;
      kids.clear();
      children(o.get(), kids);
      // A tree object held by anything outside the tree is a starting point for what stays.
      for (TPDFObject* k : kids)
        if (k && tree.count(k)) work.push_back(k);
    }
  }
  // Common names in the tree stay too, as they may be keys elsewhere.
  for (const TPDFObject* o : tree)
    if (o->IsName() && static_cast<const TPDFName*>(o)->Common())
      work.push_back(const_cast<TPDFObject*>(o));
  while (!work.empty()) {
    TPDFObject* o = work.back();
    work.pop_back();
    // Everything below a kept object is kept as well; e.g. if dictionary D holds array A and
    // another dictionary outside the tree also holds A, then A and its items stay while D goes.
    if (!o || !tree.count(o) || !keep.insert(o).second) continue;
    kids.clear();
    children(o, kids);
    work.insert(work.end(), kids.begin(), kids.end());
  }
  for (auto* all : {&Objects, &FPageObjects})
    std::erase_if(*all,
                  [&](const auto& o) { return tree.count(o.get()) && !keep.count(o.get()); });
}

TPDFObject* TPDFStructure::GetObject(std::int32_t Index) const {
  // Only document-level objects are counted and indexed; page objects are not reachable here.
  if (Index < 0 || Index >= GetObjectCount()) return nullptr;
  return Objects[static_cast<std::size_t>(Index)].get();
}

void TPDFStructure::Clear() {
  // Page objects go first; each object list is cleared before its arena is released, since the
  // objects live in that memory.
  EndPageLifetime();
  FCommonNames.clear();
  Objects.clear();
  FSharedNames.clear();
  FArena.release();
  // Output settings return to their defaults: four decimal places and the old multi-line
  // dictionary layout.
  PDFPrecision = "0.0000";
  PDFPrecNum = 4;
  OldFormat = true;
}

void TPDFStructure::ShiftIndRef(std::int32_t Offset, bool ZeroGen) {
  for (const auto* all : {&Objects, &FPageObjects}) {
    for (const auto& o : *all) {
      // Every reference in the store is shifted, including ones no container holds; e.g. offset
      // 100 turns 5 0 R into 105 0 R, and ZeroGen then writes 105 0 R whatever its generation was.
      if (!o->IsIndRef()) continue;
      auto* r = static_cast<TPDFIndRef*>(o.get());
      r->ShiftIndRef(Offset);
      if (ZeroGen) r->GenNum = 0;
    }
  }
}
