// Symmetric ciphers of the standard security handler: RC4 and AES in CBC
// mode with 128- and 256-bit keys. Thin wrappers over nettle working on byte
// strings; none of them raises on malformed input.
#pragma once

#include <string>
#include <string_view>

// RC4 (encryption and decryption are the same operation). An empty key leaves
// the data unchanged; a key longer than 256 bytes is cut to 256.
std::string KPLRC4(std::string_view Key, std::string_view Data);

// AES in CBC mode without padding. Key is 32 bytes for AES-256; any other
// length selects AES-128 with the key cut or zero-filled to 16 bytes. IV is
// cut or zero-filled to 16 bytes. Only whole 16-byte blocks are processed; a
// trailing partial block is dropped.
std::string KPLAESEncryptCBC(std::string_view Key, std::string_view IV, std::string_view Data);
std::string KPLAESDecryptCBC(std::string_view Key, std::string_view IV, std::string_view Data);

// Decrypts a PDF AES string or stream: the first 16 bytes are the IV, the
// rest is decrypted in CBC mode and the PKCS#5 padding removed. Data shorter
// than one IV gives an empty result; so does padding that does not check out
// (last byte n outside 1..16, or the last n bytes not all n).
std::string KPLAESDecryptPDF(std::string_view Key, std::string_view Data);
