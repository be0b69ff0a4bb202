/*
 * Finds a table in sfnt font data by reading the table count from the 12-byte header and walking
 * the 16-byte table records after it, giving back a view into the caller's bytes; TrueTypeHasCFF
 * asks it for the "CFF " table.
 */
#include "fonts/CorvidPDFLibraryTrueTypeParser.h"

#include <cstdint>

namespace {

// sfnt header: version (4 bytes), numTables (2), searchRange, entrySelector,
// rangeShift (2 each); then 16-byte table records: tag, checksum, offset,
// length.
constexpr std::size_t kSfntHeaderSize = 12;
constexpr std::size_t kTableRecordSize = 16;

std::uint32_t ReadU32(std::string_view Data, std::size_t Pos) {
  std::uint32_t v = 0;
  // Big-endian read; the caller must have checked that Pos + 4 fits.
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(Data[Pos + i]);
  return v;
}

bool IsSfntVersion(std::string_view Version) {
  // The explicit length 4 keeps the embedded zero bytes of version 1.0 in the compared view.
  return Version == std::string_view("\0\1\0\0", 4) || Version == "OTTO" || Version == "true";
}

}  // namespace

bool FindTrueTypeTable(std::string_view Font, std::string_view Tag, std::string_view& Table) {
  Table = {};
  if (Font.size() < kSfntHeaderSize || Tag.size() != 4 || !IsSfntVersion(Font.substr(0, 4)))
    return false;
  std::size_t numTables =
      static_cast<unsigned char>(Font[4]) << 8 | static_cast<unsigned char>(Font[5]);
  // The first record whose tag matches decides, even when its bounds fail.
  for (std::size_t i = 0; i < numTables; ++i) {
    std::size_t rec = kSfntHeaderSize + i * kTableRecordSize;
    if (rec > Font.size() || Font.size() - rec < kTableRecordSize) return false;
    if (Font.substr(rec, 4) != Tag) continue;
    std::uint32_t offset = ReadU32(Font, rec + 8);
    std::uint32_t length = ReadU32(Font, rec + 12);
    // Subtraction avoids overflowing offset + length: size 100, offset 90, length 20 leaves 10 <
    // 20, so false.
    if (offset > Font.size() || Font.size() - offset < length) return false;
    Table = Font.substr(offset, length);
    return true;
  }
  return false;
}

bool TrueTypeHasCFF(std::string_view Font) {
  std::string_view table;
  return FindTrueTypeTable(Font, "CFF ", table);
}
