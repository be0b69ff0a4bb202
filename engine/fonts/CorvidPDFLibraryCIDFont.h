// What is particular to the descendant of a Type0 font: the CIDSystemInfo
// string, widths by CID (/DW, /W and the built-in HeiseiKakuGo-W5 table), the
// vertical metrics of /DW2, /CIDToGIDMap, the choice of a CID collection table
// from the CMap name, the four built-in CID-to-Unicode collection tables and
// the standard-glyph-order table.
//
// Ownership: BuildCIDWidths / BuildPackedCIDWidths / ReadCIDToGIDMap return
// lists the caller (the font record) owns. The collection tables of
// GetCodePageMap are process-wide, loaded once and kept until
// ReleaseCodePageMaps; callers only borrow them. PDF objects passed in are
// borrowed from their store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/CorvidPDFLibraryCMap.h"
#include "fonts/CorvidPDFLibraryFontConst.h"

class TPDFObject;
class TPDFArray;
class TPDFDictionary;

// ---------------------------------------------------------------------------
// A 16-bit to 16-bit map, sorted by key: a font's CIDToGIDMap or a CID
// collection table. Owns its pairs.
class TKPLWordPairList {
 public:
  // Appends a pair; the list sorts itself (stably) before the next lookup
  // when pairs arrive out of key order.
  void Add(std::uint16_t Key, std::uint16_t Value);
  std::int32_t Count() const { return static_cast<std::int32_t>(FPairs.size()); }
  std::uint16_t Key(std::int32_t Index) const;
  std::uint16_t Value(std::int32_t Index) const;
  // The value of the first pair with Key; false when there is none.
  bool Find(std::uint16_t Key, std::uint16_t& Value) const;
  // The value for Key, 0 when absent.
  std::uint16_t ValueOf(std::uint16_t Key) const;

 private:
  void SortIfNeeded() const;
  struct TPair {
    std::uint16_t Key, Value;
  };
  mutable std::vector<TPair> FPairs;
  mutable bool FSorted = true;
};

// ---------------------------------------------------------------------------
// Widths of a CID font: a default width and entries for CIDs in the order
// /W lists them, each entry a single CID or a range of CIDs with one width.
// Ranges stay ranges (a /W range of four billion CIDs costs one entry); a
// lookup answers as if every CID had its own entry: the first entry holding
// the CID wins. Owns its entries.
class TKPLCIDWidths {
 public:
  explicit TKPLCIDWidths(std::int32_t DefaultWidth) : FDefault(DefaultWidth) {}

  std::int32_t DefaultWidth() const { return FDefault; }
  void SetDefaultWidth(std::int32_t Value) { FDefault = Value; }
  // Adds the CIDs First..Last with Width; nothing when Last < First.
  void AddRange(std::int64_t First, std::int64_t Last, std::int32_t Width);
  void Add(std::int64_t CID, std::int32_t Width) { AddRange(CID, CID, Width); }
  // Width of the first entry holding CID; false when none does.
  bool Find(std::int64_t CID, std::int32_t& Width) const;
  // Number of entries (a range counts once).
  std::int32_t EntryCount() const { return static_cast<std::int32_t>(FEntries.size()); }

  struct TEntry {
    std::int64_t First, Last;
    std::int32_t Width;
  };
  const std::vector<TEntry>& Entries() const { return FEntries; }

 private:
  std::int32_t FDefault;
  std::vector<TEntry> FEntries;
  TKPLRangeIndex FIndex;
};

// ---------------------------------------------------------------------------
// Built-in data.
inline constexpr int kCollectionTableResourceBase = 11000;  // + code page
inline constexpr int kHeiseiKakuGoW5WidthsResource = 11900;
inline constexpr int kStandardGlyphOrderCount = 354;

// Unicode of CID Cid in the standard glyph order, -1 for none or outside
// 0..353.
std::int32_t StandardGlyphOrderEntry(std::int32_t Cid);

// The CID-to-Unicode table of a code page (932 Adobe-Japan1, 936 Adobe-GB1,
// 949 Adobe-Korea1, 950 Adobe-CNS1; any other value is 932), decompressed on
// first use and shared until ReleaseCodePageMaps. Never nullptr; a damaged
// table is an empty list.
const TKPLWordPairList* GetCodePageMap(std::int32_t CodePage);
// Frees the tables GetCodePageMap has loaded. Only between documents: the
// fonts of a document borrow them.
void ReleaseCodePageMaps();

// The code page of the collection table for the CIDs of a font whose
// CIDSystemInfo string is CIDSystemInfo: 932, 936, 949 or 950 for the Adobe
// Japan1, GB1, Korea1 and CNS1 collections (any supplement), 0 for any other
// collection (Adobe-Identity among them), whose CIDs carry no meaning of
// their own.
std::int32_t CollectionCodePage(std::string_view CIDSystemInfo);

// ---------------------------------------------------------------------------
// Reading a descendant font.

// "Registry-Ordering-Supplement" of a CIDSystemInfo dictionary (missing parts
// empty, both hyphens kept); "" when Obj does not resolve to a dictionary.
std::string ReadCIDSystemInfo(TPDFObject* Obj, TPDFObjectResolver* Resolve = nullptr);

// Widths from a /W array: DW as the default, then each "c [w1 w2 ...]" and
// "first last w" entry, widths multiplied by Scale and rounded (halves to
// even). Reading stops at the first item of the wrong kind.
std::unique_ptr<TKPLCIDWidths> BuildCIDWidths(TPDFArray* W, std::int32_t DW, double Scale,
                                              TPDFObjectResolver* Resolve = nullptr);

// Widths from a packed table (decompressed): records of one high byte and 256
// big-endian 16-bit widths; each non-zero width is an entry for CID
// high * 256 + low. DW is the default.
std::unique_ptr<TKPLCIDWidths> BuildPackedCIDWidths(std::string_view Packed, std::int32_t DW);

// The built-in table of the fonts named HeiseiKakuGo-W5, with DW as default.
std::unique_ptr<TKPLCIDWidths> BuildHeiseiKakuGoW5Widths(std::int32_t DW);

// /DW2 of a descendant: an array of exactly two numbers sets DW2_v and DW2_w1;
// otherwise they keep their values (the record's defaults are 880, -1000).
void ReadDW2(TPDFDictionary* Descendant, std::int32_t& DW2_v, std::int32_t& DW2_w1,
             TPDFObjectResolver* Resolve = nullptr);

// A /CIDToGIDMap stream's decoded bytes as big-endian pairs: pair i maps CID
// i. An odd last byte is dropped; only the first 65,536 pairs (every 16-bit
// CID) are read.
std::unique_ptr<TKPLWordPairList> ReadCIDToGIDMap(std::string_view Bytes);

// The outcome of ChooseCodePage.
struct TKPLCodePageChoice {
  std::int32_t CMapId = -1;                 // GetCMAP of the CMap name
  std::int32_t Charset = 0;                 // 128, 134, 129, 136 or 0
  std::int32_t CodePage = 0;                // 932, 936, 949, 950, or 0 for no table
  const TKPLWordPairList* Table = nullptr;  // shared collection table, not owned
};

// Loads the CMap named CMapName into Registry and picks the collection table
// from the name (or, for Identity-*, from CIDSystemInfo).
TKPLCodePageChoice ChooseCodePage(TKPLCMapRegistry& Registry, const std::string& CMapName,
                                  const std::string& CIDSystemInfo);

// The name a font using the standard glyph order is reported under:
// CourierStd variants become Courier names; for a CIDFontType2 a name
// (without its subset prefix) starting with "DFKaiShu" becomes "DFKai-SB".
// Other names are returned unchanged.
std::string StandardGlyphOrderFontName(const std::string& FontName, bool CIDFontType2);
