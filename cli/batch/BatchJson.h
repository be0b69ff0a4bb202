// The results file of gleaner-batch: JSON Lines, one object per file.
//
// Paths are bytes. A JSON string holds Unicode text, so valid UTF-8 is
// written as it is and every byte that is not part of a valid UTF-8
// sequence is written as the escape \udcXX, XX being the byte (a lone low
// surrogate, as Python's "surrogateescape" error handler produces it:
// os.fsencode(json.loads(row)["path"]) gives the bytes back). Reading a row
// back turns such an escape into its byte again.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// `bytes` as a JSON string, quotes included.
std::string BatchJsonString(std::string_view bytes);

// One scalar member of a flat JSON object as read back: strings decoded to
// bytes, numbers and the literals true, false and null kept as their text.
struct TBatchJsonValue {
  bool IsString = false;
  std::string Text;
};

// The scalar members of a one-line JSON object (members whose value is an
// array or an object are skipped). nullopt when the line is not a complete
// object, as the last line of a results file cut short by a kill can be.
std::optional<std::map<std::string, TBatchJsonValue>> BatchParseJsonRow(std::string_view line);

// The 64-bit FNV-1a hash of the bytes (offset basis 0xcbf29ce484222325,
// prime 0x100000001b3).
std::uint64_t BatchPathHash(std::string_view bytes);
