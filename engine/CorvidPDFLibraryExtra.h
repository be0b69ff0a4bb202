// Engine lists: small containers and conversions shared by several units.
//
// Each list owns its values; nothing is borrowed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// A set of integers that answers "already there?" and remembers each value
// once. Values arriving in ascending order (the usual order of
// cross-reference entries) are kept in one sorted array; the others go to a
// hash set, so a hostile order costs no more than the usual one.
class TKPLSortedUniqueIntegerList {
 public:
  // True when Value was added, false when it was already there.
  bool Add(std::int32_t Value);
  bool Contains(std::int32_t Value) const;
  std::int32_t Count() const;
  void Clear();

 private:
  std::vector<std::int32_t> FSorted;
  std::unordered_set<std::int32_t> FOthers;
};

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string UTF16ToUTF8(std::u16string_view Text);
// UTF-16 to the fixed 8-bit code page, Windows-1252: "?" for a character it
// lacks (a surrogate pair is one character); the unassigned bytes 0x81,
// 0x8D, 0x8F, 0x90 and 0x9D round-trip as themselves, as the Windows
// conversion does.
std::string UTF16ToWindows1252(std::u16string_view Text);
