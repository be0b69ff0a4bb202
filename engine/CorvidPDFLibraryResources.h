// Built-in data compiled into the executable, addressed by number.
//
// Each resource is stored zlib-compressed (resources/<id>_<name>.z, embedded
// at build time). Owns: the process-wide cache of decompressed resources,
// kept until the process ends. Not thread-safe (the engine runs on one thread).
#pragma once

#include <string>
#include <string_view>

// The compressed bytes of resource `id` as embedded, or empty if there is none.
std::string_view GleanerEmbeddedResource(int id);

// Decompresses resource `id` into `out`. Returns false (and leaves `out`
// empty) when the resource does not exist or does not inflate cleanly.
bool LoadBuiltinResource(int id, std::string& out);

// The decompressed resource `id`, inflated on first use and kept for the rest
// of the process; nullptr when it does not exist or is damaged.
const std::string* CachedBuiltinResource(int id);
