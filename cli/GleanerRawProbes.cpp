#include "cli/GleanerRawProbes.h"

#include <algorithm>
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

// The probes search this many bytes at a time and report each stretch of
// at least this size that they have passed.
constexpr std::size_t kProbeWindow = std::size_t{1} << 20;

// Forward searches over the file that report what they have passed.
class TForwardSearch {
 public:
  TForwardSearch(std::string_view File, const TGleanerProbeRelease& Release)
      : FFile(File), FRelease(Release) {}

  // The first Needle at or after From, or npos. Searched window by window;
  // each window searched through without a match is reported.
  std::size_t Find(std::string_view Needle, std::size_t From) {
    if (!FRelease) return FFile.find(Needle, From);
    for (std::size_t p = From; p < FFile.size();) {
      const std::size_t end = std::min(FFile.size(), p + kProbeWindow);
      // A match that starts in the window may end behind it.
      const std::size_t at =
          FFile.substr(0, std::min(FFile.size(), end + Needle.size() - 1)).find(Needle, p);
      if (at != std::string_view::npos) return at;
      FRelease(p, end);
      p = end;
    }
    return std::string_view::npos;
  }

  // The scan has passed Position: what lies before it is reported once it
  // makes a window.
  void Passed(std::size_t Position) {
    if (!FRelease || Position < FDone + kProbeWindow) return;
    FRelease(FDone, Position);
    FDone = Position;
  }

 private:
  std::string_view FFile;
  const TGleanerProbeRelease& FRelease;
  std::size_t FDone = 0;
};

}  // namespace

bool GleanerProbeCyrillicDifferences(std::string_view file, const TGleanerProbeRelease& release) {
  TForwardSearch headers(file, release);
  TForwardSearch names(file, release);
  // The first "afii10" at or after the last object looked at. Objects are
  // visited in file order, so a found name stays valid until an object
  // header lies past it, and a failed search stays failed: each byte is
  // searched once however many font objects there are.
  std::size_t afii = 0;
  bool afiiKnown = false;
  std::size_t start = 0;  // 0-based; the next header is looked for from start + 1
  for (;;) {
    const std::size_t header = headers.Find(" obj", start + 1);
    if (header == std::string_view::npos) return false;
    headers.Passed(header);
    std::size_t q = header + 4;
    while (q < file.size() && (file[q] == '\r' || file[q] == '\n' || file[q] == ' ')) ++q;
    start = q;
    if (file.substr(q, 7) != "<</Type") continue;
    const std::string_view window = file.substr(q, kEncodingWindow);
    if (window.find("/Encoding") == std::string_view::npos ||
        window.find("/Differences") == std::string_view::npos)
      continue;
    if (!afiiKnown || (afii != std::string_view::npos && afii < q)) {
      afii = names.Find(kAfiiPrefix, q);
      afiiKnown = true;
    }
    if (afii == std::string_view::npos) continue;
    const std::string_view digits = file.substr(afii + kAfiiPrefix.size(), kAfiiDigits);
    const std::optional<int> n = GleanerTryParseInteger(digits, false);
    // Once true, later objects cannot change the answer.
    if (n && *n >= kFirstCyrillicAfii && *n <= kLastCyrillicAfii) return true;
  }
}

bool GleanerProbeJapaneseKoreanCMaps(std::string_view file, const TGleanerProbeRelease& release) {
  for (const std::string_view needle : {"UTF16", "Japan1", "Korea1", "CIDSystemInfo"}) {
    if (TForwardSearch(file, release).Find(needle, 0) == std::string_view::npos) return false;
  }
  return true;
}
