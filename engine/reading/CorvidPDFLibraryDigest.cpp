/*
 * Computes MD5 and SHA-2 digests through nettle. TKPLMD5 keeps one md5_ctx across Update calls for
 * input fed in pieces. Every one-shot function goes through OneShot, which initialises a fresh
 * context, feeds the whole input once and writes the raw digest into a string of the digest's
 * size.
 */
#include "reading/CorvidPDFLibraryDigest.h"

#include <nettle/sha2.h>

#include <cstdint>

namespace {

const uint8_t* Bytes(std::string_view Data) {
  return reinterpret_cast<const uint8_t*>(Data.data());
}

template <typename Ctx, void (*Init)(Ctx*), void (*Upd)(Ctx*, size_t, const uint8_t*),
          void (*Dig)(Ctx*, size_t, uint8_t*), size_t Size>
std::string OneShot(std::string_view Data) {
  Ctx ctx;
  Init(&ctx);
  Upd(&ctx, Data.size(), Bytes(Data));
  // Size matches the algorithm's digest length, so Dig fills every byte of the zero-filled string.
  // For example, SHA-384 writes 48 bytes.
  std::string out(Size, '\0');
  Dig(&ctx, Size, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

}  // namespace

TKPLMD5::TKPLMD5() { md5_init(&FCtx); }

void TKPLMD5::Update(std::string_view Data) { md5_update(&FCtx, Data.size(), Bytes(Data)); }

std::string TKPLMD5::Final() {
  std::string out(MD5_DIGEST_SIZE, '\0');
  md5_digest(&FCtx, MD5_DIGEST_SIZE, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

std::string KPLMD5(std::string_view Data) {
  return OneShot<md5_ctx, md5_init, md5_update, md5_digest, MD5_DIGEST_SIZE>(Data);
}

std::string KPLSHA256(std::string_view Data) {
  return OneShot<sha256_ctx, sha256_init, sha256_update, sha256_digest, SHA256_DIGEST_SIZE>(Data);
}

std::string KPLSHA384(std::string_view Data) {
  return OneShot<sha384_ctx, sha384_init, sha384_update, sha384_digest, SHA384_DIGEST_SIZE>(Data);
}

std::string KPLSHA512(std::string_view Data) {
  return OneShot<sha512_ctx, sha512_init, sha512_update, sha512_digest, SHA512_DIGEST_SIZE>(Data);
}
