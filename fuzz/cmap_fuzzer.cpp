// CMap text in every reading the engine has: the full parser (and its
// lookups, where the interval index must agree with the plain scan), the
// quick ToUnicode scan with its per-code merge, and code splitting through a
// registered CMap.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "CorvidPDFLibraryCommon.h"
#include "fonts/CorvidPDFLibraryCMap.h"

namespace {

void CheckLookups(const TCorvidPDFLibraryCMap& cmap, std::string_view data) {
  std::array<std::uint32_t, 64> codes{};
  std::size_t n = 0;
  auto add = [&](std::uint32_t c) {
    if (n < codes.size()) codes[n++] = c;
  };
  for (const auto& r : cmap.BFRanges()) {
    add(r.StartCode);
    add(r.EndCode);
    add(r.EndCode + 1);
  }
  for (const auto& r : cmap.CIDRanges()) {
    add(r.StartCode);
    add(r.StartCode - 1);
  }
  for (std::size_t i = 0; i + 1 < data.size() && n < codes.size(); i += 7)
    add(static_cast<std::uint8_t>(data[i]) * 256u + static_cast<std::uint8_t>(data[i + 1]));
  for (std::size_t i = 0; i < n; ++i) {
    TKPLCMapUnits a, b;
    if (cmap.GetValue(codes[i], a) != cmap.GetValueByScan(codes[i], b) || a != b) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    TCorvidPDFLibraryCMapParser parser;
    auto cmap = parser.ParseCMapText(text);
    CheckLookups(*cmap, text);
  } catch (const EKPLError&) {
    // A conversion failure abandons the CMap; that is the specified outcome.
  }

  bool singleByte = false;
  TPDFCMap entries = ParseDisplayCMap(text, singleByte);
  std::array<std::u16string, 256> strings;
  MergeDisplayRanges(entries, strings);

  try {
    TKPLCMapRegistry registry;
    const std::int32_t id = registry.ResourcesAddCMapFromString("Fuzz", text);
    TKestrelPDFCodeList codes;
    registry.ResourceCMapCodeSplit(id, text.substr(0, 256), codes);
    for (std::uint16_t c : codes) registry.ResourceCMapGetValue(id, c);
  } catch (const EKPLError&) {
  }
  return 0;
}
