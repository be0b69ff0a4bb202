/*
 * Implements the RC4 and AES-CBC entry points on top of nettle. Every AES call goes through CBC,
 * which picks AES-256 for a 32-byte key and AES-128 for any other length. KPLAESDecryptPDF adds
 * the IV split and the padding check on top of CBC. Bad input gives an empty or shortened string,
 * never an error.
 */
#include "reading/CorvidPDFLibraryAES.h"

#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/cbc.h>

#include <cstdint>

namespace {

constexpr std::size_t kBlock = AES_BLOCK_SIZE;

const uint8_t* Bytes(std::string_view Data) {
  return reinterpret_cast<const uint8_t*>(Data.data());
}

// nettle's CBC driver takes a generic block function; these adapters give it
// the AES functions with the exact signature it calls.
template <typename Ctx, void (*F)(const Ctx*, size_t, uint8_t*, const uint8_t*)>
void Block(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src) {
  F(static_cast<const Ctx*>(ctx), length, dst, src);
}

// Copies Src into a buffer of exactly Size bytes, cutting or zero-filling.
std::string Fit(std::string_view Src, std::size_t Size) {
  std::string out(Src.substr(0, Size));
  out.resize(Size, '\0');
  return out;
}

std::string CBC(bool Encrypt, std::string_view Key, std::string_view IV, std::string_view Data) {
  // nettle's CBC functions take only whole blocks, so the length is rounded down: 37 bytes of data
  // give n = 32, and the last 5 bytes are dropped.
  const std::size_t n = Data.size() - Data.size() % kBlock;
  std::string out(n, '\0');
  if (n == 0) return out;
  // nettle's CBC updates the IV buffer in place as it chains blocks, so it works on this copy and
  // the caller's IV is left untouched.
  std::string iv = Fit(IV, kBlock);
  auto* dst = reinterpret_cast<uint8_t*>(out.data());
  auto* ivp = reinterpret_cast<uint8_t*>(iv.data());
  if (Key.size() == AES256_KEY_SIZE) {
    aes256_ctx ctx;
    if (Encrypt) {
      aes256_set_encrypt_key(&ctx, Bytes(Key));
      cbc_encrypt(&ctx, Block<aes256_ctx, aes256_encrypt>, kBlock, ivp, n, dst, Bytes(Data));
    } else {
      aes256_set_decrypt_key(&ctx, Bytes(Key));
      cbc_decrypt(&ctx, Block<aes256_ctx, aes256_decrypt>, kBlock, ivp, n, dst, Bytes(Data));
    }
  } else {
    // A 24-byte key is cut to 16 bytes here, so AES-192 is never selected.
    const std::string key = Fit(Key, AES128_KEY_SIZE);
    aes128_ctx ctx;
    if (Encrypt) {
      aes128_set_encrypt_key(&ctx, Bytes(key));
      cbc_encrypt(&ctx, Block<aes128_ctx, aes128_encrypt>, kBlock, ivp, n, dst, Bytes(Data));
    } else {
      aes128_set_decrypt_key(&ctx, Bytes(key));
      cbc_decrypt(&ctx, Block<aes128_ctx, aes128_decrypt>, kBlock, ivp, n, dst, Bytes(Data));
    }
  }
  return out;
}

}  // namespace

std::string KPLRC4(std::string_view Key, std::string_view Data) {
  if (Key.empty()) return std::string(Data);
  // nettle's arcfour key setup accepts at most ARCFOUR_MAX_KEY_SIZE bytes, so a longer key is
  // truncated rather than rejected.
  if (Key.size() > ARCFOUR_MAX_KEY_SIZE) Key = Key.substr(0, ARCFOUR_MAX_KEY_SIZE);
  arcfour_ctx ctx;
  arcfour_set_key(&ctx, Key.size(), Bytes(Key));
  std::string out(Data.size(), '\0');
  if (!Data.empty()) {
    arcfour_crypt(&ctx, Data.size(), reinterpret_cast<uint8_t*>(out.data()), Bytes(Data));
  }
  return out;
}

std::string KPLAESEncryptCBC(std::string_view Key, std::string_view IV, std::string_view Data) {
  return CBC(true, Key, IV, Data);
}

std::string KPLAESDecryptCBC(std::string_view Key, std::string_view IV, std::string_view Data) {
  return CBC(false, Key, IV, Data);
}

std::string KPLAESDecryptPDF(std::string_view Key, std::string_view Data) {
  // Exactly 16 bytes pass this check, but the ciphertext after them is empty, so CBC returns an
  // empty string and so does the test below.
  if (Data.size() < kBlock) return {};
  std::string out = CBC(false, Key, Data.substr(0, kBlock), Data.substr(kBlock));
  if (out.empty()) return out;
  // For example, a 32-byte plaintext ending in 03 03 03 keeps 29 bytes. A last byte of 0 or 17
  // rejects the whole result.
  const unsigned pad = static_cast<unsigned char>(out.back());
  if (pad < 1 || pad > kBlock || pad > out.size()) return {};
  for (std::size_t i = out.size() - pad; i < out.size(); ++i) {
    if (static_cast<unsigned char>(out[i]) != pad) return {};
  }
  out.erase(out.end() - pad, out.end());
  return out;
}
