/*
 * Turns the parts of a CID-keyed descendant font into lookup structures. /W arrays and packed
 * built-in tables become TKPLCIDWidths, whose entries stay ranges and are found through a
 * TKPLRangeIndex kept in step with them. CIDToGIDMap bytes and built-in collection tables become
 * TKPLWordPairList maps that sort themselves lazily before lookups. ChooseCodePage loads the named
 * CMap into the registry, then matches the CMap name (or, for Identity names, the CIDSystemInfo
 * string) against fixed substrings to pick a code page. GetCodePageMap loads that code page's
 * collection table once into one of four process-wide slots. StandardGlyphOrderEntry and
 * StandardGlyphOrderFontName answer from fixed tables and name rules without any state.
 */
#include "fonts/CorvidPDFLibraryCIDFont.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "CorvidPDFLibraryCommon.h"
#include "CorvidPDFLibraryResources.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

// Each array item is passed through ResolveFontValue with Resolve before its kind is tested, so
// every reader here looks at the resolved value rather than the stored item.
TPDFObject* ItemOf(TPDFArray* A, std::int32_t Index, TPDFObjectResolver* Resolve) {
  return ResolveFontValue(A->GetItem(Index), Resolve);
}

// A number's integer value as a 64-bit integer (nearest, halves to even;
// saturated), so CID bounds beyond 32 bits keep their meaning.
std::int64_t Integer64(TPDFNumeric* N) {
  // Examples: 2.5 gives 2 and 3.5 gives 4. NaN fails v == v and gives 0. The ±9.2e18 bounds lie
  // inside the int64 range, so the cast below them never overflows.
  const double v = std::nearbyint(N->AsDouble());
  if (!(v == v)) return 0;  // NaN
  if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// The width is read as an integer first, then scaled and rounded: 1000 with Scale 0.5 gives 500,
// and 5 with Scale 0.5 gives 2.5, which rounds to 2. Results beyond int32 are clamped, and NaN
// gives 0.
std::int32_t ScaledWidth(TPDFNumeric* N, double Scale) {
  const double v = std::nearbyint(static_cast<double>(N->AsInteger()) * Scale);
  if (!(v == v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

// ===========================================================================
// TKPLWordPairList

void TKPLWordPairList::Add(std::uint16_t Key, std::uint16_t Value) {
  // Only a key below the last one clears FSorted. Equal keys keep the list sorted, so duplicates
  // stay in arrival order, and appending ascending keys never costs a sort.
  if (!FPairs.empty() && Key < FPairs.back().Key) FSorted = false;
  FPairs.push_back({Key, Value});
}

void TKPLWordPairList::SortIfNeeded() const {
  if (FSorted) return;
  // The stable sort keeps pairs with equal keys in the order they were added, which Find relies on
  // to return the first-added value. FPairs and FSorted are mutable so that const lookups can
  // sort.
  std::stable_sort(FPairs.begin(), FPairs.end(),
                   [](const TPair& a, const TPair& b) { return a.Key < b.Key; });
  FSorted = true;
}

std::uint16_t TKPLWordPairList::Key(std::int32_t Index) const {
  SortIfNeeded();
  // An out-of-range index answers 0, the same as a stored 0. Indexes count pairs in key order, not
  // in arrival order.
  if (Index < 0 || Index >= Count()) return 0;
  return FPairs[static_cast<std::size_t>(Index)].Key;
}

std::uint16_t TKPLWordPairList::Value(std::int32_t Index) const {
  SortIfNeeded();
  if (Index < 0 || Index >= Count()) return 0;
  return FPairs[static_cast<std::size_t>(Index)].Value;
}

bool TKPLWordPairList::Find(std::uint16_t Key, std::uint16_t& Value) const {
  SortIfNeeded();
  // lower_bound lands on the first pair whose key is not below Key; after the stable sort that is
  // the earliest-added duplicate. A different key there means Key is absent.
  auto it = std::lower_bound(FPairs.begin(), FPairs.end(), Key,
                             [](const TPair& p, std::uint16_t k) { return p.Key < k; });
  if (it == FPairs.end() || it->Key != Key) return false;
  Value = it->Value;
  return true;
}

std::uint16_t TKPLWordPairList::ValueOf(std::uint16_t Key) const {
  std::uint16_t v = 0;
  // A stored value of 0 and a missing key both give 0; callers that must tell them apart use Find.
  return Find(Key, v) ? v : 0;
}

// ===========================================================================
// TKPLCIDWidths

void TKPLCIDWidths::AddRange(std::int64_t First, std::int64_t Last, std::int32_t Width) {
  // Negative or inverted bounds add nothing. Each accepted entry goes into FEntries and FIndex at
  // the same position, so an index answer i addresses FEntries[i].
  if (Last < First || First < 0) return;
  FEntries.push_back({First, Last, Width});
  FIndex.Add(static_cast<std::uint64_t>(First), static_cast<std::uint64_t>(Last));
}

bool TKPLCIDWidths::Find(std::int64_t CID, std::int32_t& Width) const {
  if (CID < 0) return false;
  // The index answers the position of the entry that wins for CID, or -1. On false the caller
  // falls back to the default width itself.
  const std::int32_t i = FIndex.Find(static_cast<std::uint64_t>(CID));
  if (i < 0) return false;
  Width = FEntries[static_cast<std::size_t>(i)].Width;
  return true;
}

// ===========================================================================
// Standard glyph order

namespace {

// Unicode of CIDs 96..228 of the standard glyph order (-1: none).
constexpr std::int32_t kGlyphOrder96[] = {
    0x00A1, 0x00A2, 0x00A3, -1,     0x00A5, 0x0192, 0x00A7, 0x00A4, 0x0027, 0x201C, -1,     0x2039,
    0x203A, -1,     -1,     0x2013, 0x2020, 0x2021, 0x00B7, 0x00B6, 0x2022, 0x201A, 0x201E, 0x201D,
    0x00BB, 0x2026, 0x2030, 0x00BF, 0x0060, 0x00B4, 0x02C6, 0x02DC, 0x00AF, -1,     -1,     0x00A8,
    -1,     0x00B8, -1,     -1,     -1,     0x2014, 0x00C6, 0x00AA, -1,     0x00D8, 0x0152, 0x00BA,
    0x00E6, -1,     -1,     0x00F8, 0x0153, 0x00DF, 0x00B9, 0x00AC, 0x00B5, 0x2122, 0x00D0, 0x00BD,
    0x00B1, 0x00DE, 0x00BC, 0x00F7, 0x00A6, 0x00B0, 0x00FE, 0x00BE, 0x00B2, 0x00AE, -1,     0x00F0,
    0x00D7, 0x00B3, 0x00A9, 0x00C1, 0x00C2, 0x00C4, 0x00C0, 0x00C5, 0x00C3, 0x00C7, 0x00C9, 0x00CA,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D1, 0x00D3, 0x00D4, 0x00D6, 0x00D2, 0x00D5,
    0x0160, 0x00DA, 0x00DB, 0x00DC, 0x00D9, 0x00DD, 0x0178, 0x017D, 0x00E1, 0x00E2, 0x00E4, 0x00E0,
    0x00E5, 0x00E3, 0x00E7, 0x00E9, 0x00EA, 0x00EB, 0x00E8, 0x00ED, 0x00EE, 0x00EF, 0x00EC, 0x00F1,
    0x00F3, 0x00F4, 0x00F6, 0x00F2, 0x00F5, 0x0161, 0x00FA, 0x00FB, 0x00FC, 0x00F9, 0x00FD, 0x00FF,
    0x017E,
};
static_assert(std::size(kGlyphOrder96) == 228 - 96 + 1);

}  // namespace

std::int32_t StandardGlyphOrderEntry(std::int32_t Cid) {
  // CIDs 1..95 are consecutive code points from 0x20, so CID 34 gives 0x20 + 33 = 0x41. CIDs 8 and
  // 65 are the exceptions and take the two values written out. CID 0 and any CID not listed give
  // -1.
  if (Cid >= 1 && Cid <= 95) {
    if (Cid == 8) return 0x2019;
    if (Cid == 65) return 0x2018;
    return 0x20 + (Cid - 1);
  }
  // CIDs 96..228 index the table at Cid - 96; the static_assert fixes its length at 133.
  if (Cid >= 96 && Cid <= 228) return kGlyphOrder96[Cid - 96];
  if (Cid == 253) return 0x20AC;
  if (Cid == 330) return 0x00AD;
  return -1;
}

// ===========================================================================
// Collection tables

namespace {

// Slots 0..3 hold the tables of code pages 932, 936, 949 and 950; an empty slot means the table is
// not loaded yet.
std::unique_ptr<TKPLWordPairList> gCodePageMaps[4];

}  // namespace

void ReleaseCodePageMaps() {
  for (std::unique_ptr<TKPLWordPairList>& map : gCodePageMaps) map.reset();
}

// A slot is filled on its first request and the same list is returned afterwards. A missing
// resource leaves an empty list in the slot, so a failed load is not tried again until
// ReleaseCodePageMaps clears it.
const TKPLWordPairList* GetCodePageMap(std::int32_t CodePage) {
  // 936, 949 and 950 have their own slots; everything else is 932 (the only
  // callers pass one of the four).
  int slot = 0;
  switch (CodePage) {
    case 936:
      slot = 1;
      break;
    case 949:
      slot = 2;
      break;
    case 950:
      slot = 3;
      break;
    default:
      // Any other code page is rewritten to 932 so that the resource number below matches slot 0.
      CodePage = 932;
      break;
  }
  if (!gCodePageMaps[slot]) {
    auto list = std::make_unique<TKPLWordPairList>();
    std::string data;
    if (LoadBuiltinResource(kCollectionTableResourceBase + CodePage, data)) {
      // Two bytes per CID, low byte first: the value for key i comes from bytes 2i and 2i+1. At
      // most 65536 keys are read so each fits 16 bits, and an odd last byte is dropped. Keys
      // arrive in ascending order, so the list never needs sorting.
      const std::size_t n = std::min<std::size_t>(data.size() / 2, 65536);
      for (std::size_t i = 0; i < n; ++i) {
        const auto lo = static_cast<std::uint8_t>(data[2 * i]);
        const auto hi = static_cast<std::uint8_t>(data[2 * i + 1]);
        list->Add(static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(lo | (hi << 8)));
      }
    }
    gCodePageMaps[slot] = std::move(list);
  }
  return gCodePageMaps[slot].get();
}

// Only the start of the string is compared with each prefix, so any supplement number of a listed
// collection gets its code page. Anything else, an empty string included, gets 0.
std::int32_t CollectionCodePage(std::string_view CIDSystemInfo) {
  struct TCollection {
    std::string_view Prefix;
    std::int32_t CodePage;
  };
  static constexpr TCollection kCollections[] = {
      {"Adobe-Japan1-", 932}, {"Adobe-GB1-", 936}, {"Adobe-Korea1-", 949}, {"Adobe-CNS1-", 950}};
  for (const TCollection& c : kCollections)
    if (CIDSystemInfo.substr(0, c.Prefix.size()) == c.Prefix) return c.CodePage;
  return 0;
}

// ===========================================================================
// Descendant font reading

std::string ReadCIDSystemInfo(TPDFObject* Obj, TPDFObjectResolver* Resolve) {
  // The three parts are joined with hyphens whatever is missing: Registry "R", Ordering "O" and
  // Supplement 6 give "R-O-6", and without a numeric Supplement the result is "R-O-". A Registry
  // or Ordering that is not a string object counts as empty.
  TPDFObject* o = ResolveFontValue(Obj, Resolve);
  TPDFDictionary* d = o ? o->AsDictionaryObj() : nullptr;
  if (d == nullptr) return {};
  auto text = [&](std::string_view key) -> std::string {
    TPDFObject* v = ResolveFontValue(d->FindValueByKeyName(key, false), Resolve);
    TPDFString* s = v ? v->AsStringObj() : nullptr;
    return s ? s->AsString() : std::string();
  };
  std::string supplement;
  TPDFObject* v = ResolveFontValue(d->FindValueByKeyName("Supplement", false), Resolve);
  if (TPDFNumeric* n = v ? v->AsNumericObj() : nullptr) supplement = std::to_string(n->AsInteger());
  return text("Registry") + "-" + text("Ordering") + "-" + supplement;
}

std::unique_ptr<TKPLCIDWidths> BuildCIDWidths(TPDFArray* W, std::int32_t DW, double Scale,
                                              TPDFObjectResolver* Resolve) {
  // DW is stored as given; only the /W widths are multiplied by Scale.
  auto widths = std::make_unique<TKPLCIDWidths>(DW);
  if (W == nullptr) return widths;
  const std::int32_t count = W->Count();
  std::int32_t p = 0;
  // Each entry needs a first CID and at least one more item, so the loop runs while two items
  // remain, and an array of 0 or 1 items yields only the default. Example, Scale 1: [1 [500 600]
  // 10 20 1000] gives CID 1 width 500, CID 2 width 600, and one entry for CIDs 10..20 with width
  // 1000.
  while (p < count - 1) {
    TPDFObject* item = ItemOf(W, p, Resolve);
    TPDFNumeric* firstNum = item ? item->AsNumericObj() : nullptr;
    if (firstNum == nullptr) break;
    const std::int64_t first = Integer64(firstNum);
    // A negative first CID stops reading; the entries added before it are kept.
    if (first < 0) break;
    TPDFObject* next = ItemOf(W, p + 1, Resolve);
    if (next == nullptr) break;
    if (TPDFNumeric* lastNum = next->AsNumericObj()) {
      // The range form needs a third item that is a number; when it is missing or of another kind,
      // reading stops without adding the range.
      TPDFObject* wItem = p + 2 < count ? ItemOf(W, p + 2, Resolve) : nullptr;
      TPDFNumeric* wNum = wItem ? wItem->AsNumericObj() : nullptr;
      if (wNum == nullptr) break;
      // "first last w": one entry for the whole range, however long.
      widths->AddRange(first, Integer64(lastNum), ScaledWidth(wNum, Scale));
      p += 3;
    } else if (TPDFArray* list = next->AsArrayObj()) {
      // "c [w1 w2 ...]": widths of c, c+1, ...; non-numbers are skipped but
      // still take their CID.
      for (std::int32_t j = 0; j < list->Count(); ++j) {
        TPDFObject* e = ItemOf(list, j, Resolve);
        // first + j is computed in 64 bits, so a large first CID does not overflow the int32
        // index.
        if (TPDFNumeric* n = e ? e->AsNumericObj() : nullptr)
          widths->Add(first + j, ScaledWidth(n, Scale));
      }
      p += 2;
    } else {
      // A second item that is neither a number nor an array ends reading.
      break;
    }
  }
  return widths;
}

std::unique_ptr<TKPLCIDWidths> BuildPackedCIDWidths(std::string_view Packed, std::int32_t DW) {
  // Each record is one high byte followed by 256 two-byte widths, 513 bytes in all; a trailing
  // partial record is ignored.
  constexpr std::size_t kRecordBytes = 1 + 256 * 2;
  auto widths = std::make_unique<TKPLCIDWidths>(DW);
  for (std::size_t at = 0; at + kRecordBytes <= Packed.size(); at += kRecordBytes) {
    const auto high = static_cast<std::uint8_t>(Packed[at]);
    for (std::size_t low = 0; low < 256; ++low) {
      const auto b0 = static_cast<std::uint8_t>(Packed[at + 1 + 2 * low]);
      const auto b1 = static_cast<std::uint8_t>(Packed[at + 2 + 2 * low]);
      // Widths are big-endian, so bytes 0x01 0xF4 give 500. In a record with high byte 0x01, the
      // width at low 0x20 belongs to CID 0x01 * 256 + 0x20 = 288. A zero width adds no entry and
      // leaves that CID to the default.
      const std::int32_t w = (b0 << 8) | b1;
      if (w > 0) widths->Add(high * 256 + static_cast<std::int64_t>(low), w);
    }
  }
  return widths;
}

std::unique_ptr<TKPLCIDWidths> BuildHeiseiKakuGoW5Widths(std::int32_t DW) {
  // When the resource is not available the table reads as empty, and the result holds only the
  // default width.
  const std::string* table = CachedBuiltinResource(kHeiseiKakuGoW5WidthsResource);
  return BuildPackedCIDWidths(table ? std::string_view(*table) : std::string_view(), DW);
}

void ReadDW2(TPDFDictionary* Descendant, std::int32_t& DW2_v, std::int32_t& DW2_w1,
             TPDFObjectResolver* Resolve) {
  if (Descendant == nullptr) return;
  TPDFObject* o = ResolveFontValue(Descendant->FindValueByKeyName("DW2", false), Resolve);
  TPDFArray* a = o ? o->AsArrayObj() : nullptr;
  // Only an array of exactly two items is taken, and only when both resolve to numbers. In every
  // other case both outputs keep the caller's values.
  if (a == nullptr || a->Count() != 2) return;
  TPDFObject* i0 = ItemOf(a, 0, Resolve);
  TPDFObject* i1 = ItemOf(a, 1, Resolve);
  TPDFNumeric* n0 = i0 ? i0->AsNumericObj() : nullptr;
  TPDFNumeric* n1 = i1 ? i1->AsNumericObj() : nullptr;
  if (n0 == nullptr || n1 == nullptr) return;
  DW2_v = n0->AsInteger();
  DW2_w1 = n1->AsInteger();
}

std::unique_ptr<TKPLWordPairList> ReadCIDToGIDMap(std::string_view Bytes) {
  auto map = std::make_unique<TKPLWordPairList>();
  // Pairs are big-endian, unlike the low-byte-first collection tables. The count is capped at
  // kpl_limits::kMaxCIDToGIDEntries, and keys ascend from 0, so the list stays sorted.
  const std::size_t pairs = std::min<std::size_t>(
      Bytes.size() / 2, static_cast<std::size_t>(kpl_limits::kMaxCIDToGIDEntries));
  for (std::size_t i = 0; i < pairs; ++i) {
    const auto hi = static_cast<std::uint8_t>(Bytes[2 * i]);
    const auto lo = static_cast<std::uint8_t>(Bytes[2 * i + 1]);
    map->Add(static_cast<std::uint16_t>(i), static_cast<std::uint16_t>((hi << 8) | lo));
  }
  return map;
}

// ===========================================================================
// ChooseCodePage

namespace {

bool Contains(std::string_view Text, std::string_view Part) {
  return Text.find(Part) != std::string_view::npos;
}
bool StartsWith(std::string_view Text, std::string_view Part) {
  return Text.substr(0, Part.size()) == Part;
}

// Japanese predefined CMaps whose names carry no collection hint.
constexpr std::string_view kJapaneseNames =
    "*H*V*78-H*78-V*EUC-H*EUC-V*78-EUC-H*78-EUC-V*Ext-H*Ext-V*NWP-H*NWP-V*Add-H*Add-V*Hankaku*"
    "Hiragana*Katakana*Roman*"
    "WP-Symbol*";

}  // namespace

TKPLCodePageChoice ChooseCodePage(TKPLCMapRegistry& Registry, const std::string& CMapName,
                                  const std::string& CIDSystemInfo) {
  TKPLCodePageChoice c;
  // The CMap is loaded into Registry before the name is examined, so CMapId is set even when no
  // code page is chosen.
  c.CMapId = Registry.GetCMAP(CMapName);
  const std::string_view n = CMapName;
  auto pick = [&c](std::int32_t codePage, std::int32_t charset) {
    c.CodePage = codePage;
    c.Charset = charset;
  };
  // The tests run in this order and the first match wins: "UniJIS-UCS2-H" gives 932, "GBK-EUC-H"
  // 936, "KSCms-UHC-H" 949 and "ETen-B5-H" 950. The starred list matches whole names only, so "H"
  // is found as "*H*", but a name that merely ends in "H" is not.
  if (Contains(n, "JIS") || Contains(n, "RKSJ"))
    pick(932, 128);
  else if (Contains(kJapaneseNames, "*" + CMapName + "*"))
    pick(932, 128);
  else if (Contains(n, "GB"))
    pick(936, 134);
  else if (Contains(n, "KSC") || Contains(n, "UniKS"))
    pick(949, 129);
  else if (Contains(n, "B5") || Contains(n, "CNS"))
    pick(950, 136);
  else if (StartsWith(n, "Identity-")) {
    // Identity names say nothing of the collection, so CIDSystemInfo decides. An unlisted
    // collection leaves CodePage 0 and no table.
    const std::string_view s = CIDSystemInfo;
    if (StartsWith(s, "Adobe-Japan1-"))
      pick(932, 128);
    else if (StartsWith(s, "Adobe-GB1-"))
      pick(936, 134);
    else if (StartsWith(s, "Adobe-Korea1-"))
      pick(949, 129);
    else if (StartsWith(s, "Adobe-CNS1-"))
      pick(950, 136);
  }
  if (c.CodePage != 0) c.Table = GetCodePageMap(c.CodePage);
  return c;
}

std::string StandardGlyphOrderFontName(const std::string& FontName, bool CIDFontType2) {
  if (FontName == "CourierStd-Bold") return "Courier,Bold";
  if (FontName == "CourierStd-BoldOblique") return "Courier,BoldItalic";
  if (FontName == "CourierStd-Oblique") return "Courier,Italic;";
  if (FontName == "CourierStd") return "Courier";
  if (CIDFontType2) {
    std::string_view base = FontName;
    // A subset prefix is six characters and a '+', so "ABCDEF+DFKaiShu-SB" is tested as
    // "DFKaiShu-SB" and reported as "DFKai-SB". The prefix is removed only for this test; names
    // that do not match are returned whole.
    if (base.size() > 7 && base[6] == '+') base.remove_prefix(7);
    if (StartsWith(base, "DFKaiShu")) return "DFKai-SB";
  }
  return FontName;
}
