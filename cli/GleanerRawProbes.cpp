#include "cli/GleanerRawProbes.h"

#include <optional>

#include "cli/GleanerText.h"

namespace {

// How far past an object header the encoding keys are looked for.
constexpr std::size_t kEncodingWindow = 255;
// The Cyrillic glyph names afii10017 .. afii10846 (three digits after the
// prefix).
constexpr std::string_view kAfiiPrefix = "afii10";
constexpr std::size_t kAfiiDigits = 3;
constexpr int kFirstCyrillicAfii = 17;
constexpr int kLastCyrillicAfii = 846;

}  // namespace

bool GleanerProbeCyrillicDifferences(std::string_view file) {
  // The first "afii10" at or after the last object looked at. Objects are
  // visited in file order, so a found name stays valid until an object
  // header lies past it, and a failed search stays failed: each byte is
  // searched once however many font objects there are.
  std::size_t afii = 0;
  bool afiiKnown = false;
  std::size_t start = 0;  // 0-based; the next header is looked for from start + 1
  for (;;) {
    const std::size_t header = file.find(" obj", start + 1);
    if (header == std::string_view::npos) return false;
    std::size_t q = header + 4;
    while (q < file.size() && (file[q] == '\r' || file[q] == '\n' || file[q] == ' ')) ++q;
    start = q;
    if (file.substr(q, 7) != "<</Type") continue;
    const std::string_view window = file.substr(q, kEncodingWindow);
    if (window.find("/Encoding") == std::string_view::npos ||
        window.find("/Differences") == std::string_view::npos)
      continue;
    if (!afiiKnown || (afii != std::string_view::npos && afii < q)) {
      afii = file.find(kAfiiPrefix, q);
      afiiKnown = true;
    }
    if (afii == std::string_view::npos) continue;
    const std::string_view digits = file.substr(afii + kAfiiPrefix.size(), kAfiiDigits);
    const std::optional<int> n = GleanerTryParseInteger(digits, false);
    // Once true, later objects cannot change the answer.
    if (n && *n >= kFirstCyrillicAfii && *n <= kLastCyrillicAfii) return true;
  }
}

bool GleanerProbeJapaneseKoreanCMaps(std::string_view file) {
  for (const std::string_view needle : {"UTF16", "Japan1", "Korea1", "CIDSystemInfo"}) {
    if (file.find(needle) == std::string_view::npos) return false;
  }
  return true;
}
