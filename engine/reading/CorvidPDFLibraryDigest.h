// Message digests used by the standard security handler: MD5 for the RC4 and
// AES-128 key derivation, SHA-256/384/512 for AES-256 (revisions 5 and 6).
// Thin wrappers over nettle; byte strings in, raw digest bytes out.
#pragma once

#include <nettle/md5.h>

#include <string>
#include <string_view>

// Incremental MD5, for digests fed from several pieces (password, O, P, ID).
class TKPLMD5 {
 public:
  TKPLMD5();
  void Update(std::string_view Data);
  // Returns the 16-byte digest and starts a fresh digest.
  std::string Final();

 private:
  md5_ctx FCtx;
};

// One-shot digests; each result is the raw digest (16, 32, 48 or 64 bytes).
std::string KPLMD5(std::string_view Data);
std::string KPLSHA256(std::string_view Data);
std::string KPLSHA384(std::string_view Data);
std::string KPLSHA512(std::string_view Data);
