/*
 * Inflates the zlib-compressed resources embedded in the executable. LoadBuiltinResource
 * decompresses one id in 64 KB chunks. CachedBuiltinResource calls it at most once per id and
 * keeps the result for later calls.
 */
#include "CorvidPDFLibraryResources.h"

#include <map>
#include <memory>

#include <zlib.h>

bool LoadBuiltinResource(int id, std::string& out) {
  out.clear();
  std::string_view packed = GleanerEmbeddedResource(id);
  if (packed.empty()) return false;

  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  zs.avail_in = static_cast<uInt>(packed.size());
  char chunk[1 << 16];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - zs.avail_out);
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;  // truncated
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) {
    out.clear();
    return false;
  }
  return true;
}

const std::string* CachedBuiltinResource(int id) {
  static std::map<int, std::unique_ptr<std::string>> cache;
  auto it = cache.find(id);
  if (it == cache.end()) {
    auto data = std::make_unique<std::string>();
    // A failed load stores a null pointer under the id, so a damaged or absent resource is not
    // inflated again and every later call returns nullptr.
    if (!LoadBuiltinResource(id, *data)) data.reset();
    it = cache.emplace(id, std::move(data)).first;
  }
  return it->second.get();
}
