// Raw-file font probes: byte-pattern scans of the whole input file, run
// before the text function extracts anything, that refuse documents whose
// fonts it cannot decode reliably. They look for byte patterns, not for
// parsed objects, so anything inside compressed object streams or content
// is invisible to them.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

// Told that the bytes [Begin, End) of the file will not be looked at again
// soon. The probes scan forward and report the stretches they have passed,
// so that a mapped file need not be in memory all at once; unset, nothing
// is reported.
using TGleanerProbeRelease = std::function<void(std::size_t Begin, std::size_t End)>;

// True when an object that starts with "<</Type" and names "/Encoding" and
// "/Differences" within its first 255 bytes is followed, anywhere later in
// the file, by a Cyrillic glyph name afii10017 to afii10846 (only the first
// "afii10" after each such object counts). Code 9015.
bool GleanerProbeCyrillicDifferences(std::string_view file,
                                     const TGleanerProbeRelease& release = {});

// True when the file holds each of "UTF16", "Japan1", "Korea1" and
// "CIDSystemInfo" somewhere: Japanese and Korean CID fonts with UTF-16
// CMaps in one document. Code 9016.
bool GleanerProbeJapaneseKoreanCMaps(std::string_view file,
                                     const TGleanerProbeRelease& release = {});
