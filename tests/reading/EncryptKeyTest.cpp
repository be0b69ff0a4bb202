// Digests, ciphers and key derivation of the standard security handler on
// plain bytes. Expected values come from independent tools: Python's hashlib
// and cryptography packages for the digests and ciphers, and qpdf
// (--show-encryption-key, --show-object) for the values of the files in
// tests/data/encryption/ (made by tools/make-encrypted-fixtures.sh).
#include <gtest/gtest.h>

#include <string>

#include "reading/CorvidPDFLibraryAES.h"
#include "reading/CorvidPDFLibraryDigest.h"
#include "reading/CorvidPDFLibraryEncrypt.h"

using namespace kpl_security;

namespace {

// Writes each byte as two lowercase hex digits, high half first, so byte 0xAB gives "ab". The cast
// to unsigned char keeps bytes above 0x7F from shifting in sign bits and indexing outside digits.
std::string Hex(std::string_view Bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : Bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Reads the text two hex digits at a time. A last lone digit is skipped, because the loop needs i
// + 1 < size, so "abc" gives the single byte 0xab.
std::string Unhex(std::string_view Text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < Text.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(Text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// First element of the ID of every fixture (the plain file's ID, kept by
// qpdf).
const std::string kID = Unhex("00112233445566778899aabbccddeeff");
// Passed as an unsigned 32-bit pattern. The AES-256 test expects these same four bytes, low byte
// first (FC FF FF FF), at the start of the decrypted Perms.
constexpr std::uint32_t kP = 0xFFFFFFFC;  // P -4

// Each case pairs a one-shot digest function with its input and expected hex. After the table, an
// MD5 fed "a" and then "bc" through Update must give the one-shot digest of "abc", so pieces are
// hashed as if joined.
TEST(Digest, KnownVectors) {
  struct Case {
    std::string (*fn)(std::string_view);
    const char* input;
    const char* hex;
  } cases[] = {
      {KPLMD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {KPLMD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {KPLSHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {KPLSHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {KPLSHA384, "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca1"
       "34c825a7"},
      {KPLSHA512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23"
       "a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(c.fn(c.input)), c.hex) << c.input;
  TKPLMD5 md5;
  md5.Update("a");
  md5.Update("bc");
  EXPECT_EQ(Hex(md5.Final()), "900150983cd24fb0d6963f7d28e17f72");
}

// KPLRC4 takes the key first and the data second. Its output is as long as the data.
TEST(Cipher, RC4KnownVectors) {
  EXPECT_EQ(Hex(KPLRC4("Secret!!", "Attack at dawn")), "9267a87f19c35aa3bbfb871fddf0");
  // Sixteen zero bytes XORed with the keystream give the keystream itself, so this row checks the
  // raw RC4 output for a 5-byte key.
  EXPECT_EQ(Hex(KPLRC4(Unhex("0102030405"), std::string(16, '\0'))),
            "b2396305f03dc027ccc3524a0a1118a8");
  // Symmetric, and harmless with degenerate keys.
  EXPECT_EQ(KPLRC4("k", KPLRC4("k", "round trip")), "round trip");
  EXPECT_EQ(KPLRC4("", "data"), "data");
  EXPECT_EQ(KPLRC4(std::string(1000, 'x'), "").size(), 0u);
}

// The same IV and two-block plaintext are used with a 16-byte and a 32-byte key, so the key length
// must select AES-128 or AES-256. The 32-byte plaintext gives 32 bytes of ciphertext, so these CBC
// calls add and strip no padding.
TEST(Cipher, AESCBCKnownVectors) {
  const std::string iv = Unhex("000102030405060708090a0b0c0d0e0f");
  const std::string plain =
      Unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  struct Case {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(KPLAESEncryptCBC(Unhex(c.key), iv, plain)), c.cipher);
    EXPECT_EQ(KPLAESDecryptCBC(Unhex(c.key), iv, Unhex(c.cipher)), plain);
  }
  // A trailing partial block is dropped, not read past.
  EXPECT_EQ(KPLAESDecryptCBC(Unhex(cases[0].key), iv, Unhex(cases[0].cipher) + "xyz"), plain);
}

// IV + AES-128-CBC of a 16-byte block whose last bytes are the padding under
// test (made with Python's cryptography, no padding applied by the tool).
TEST(Cipher, AESPDFStringPadding) {
  const std::string key = Unhex("2b7e151628aed2a6abf7158809cf4f3c");
  // Kept as hex text, not bytes, so that iv + ciphertext hex is joined before Unhex. Each case's
  // data is then 16 IV bytes followed by the ciphertext.
  const std::string iv = "0f0e0d0c0b0a09080706050403020100";
  struct Case {
    const char* name;
    std::string data;
    std::string plain;
  } cases[] = {
      {"one byte of padding", Unhex(iv + "abff17e23b0b0622cac4018e180f85db"), "fifteen bytes!!"},
      {"a whole block of padding", Unhex(iv + "473f705f5917fba300219eaaedce46af"), ""},
      {"five bytes of padding", Unhex(iv + "81670e8ba4e266c071c059ca34f47c4b"), "hello world"},
      {"two blocks", Unhex(iv + "43cd97c5005b2e51bfb1994e4c12ca83654a5eaa51348dc6ce38e309391a2136"),
       "The quick brown fox jumps"},
      {"padding byte 0 is invalid", Unhex(iv + "1200cc1cdc091f18b4473f0338fcecb3"), ""},
      {"padding byte 17 is invalid", Unhex(iv + "47e5490b7ec738265037c8bce243bafb"), ""},
      {"padding bytes that differ", Unhex(iv + "2385da2605a111d04037a097218c37f9"), ""},
      {"shorter than the IV", Unhex("0f0e0d0c0b"), ""},
      {"only the IV", Unhex(iv), ""},
      {"empty", "", ""},
  };
  // KPLAESDecryptPDF takes the first 16 bytes as the IV. Bad padding (0, 17 or unequal bytes) and
  // input no longer than the IV all give "", the same result as a block made only of padding. An
  // empty result therefore does not separate an error from an empty plaintext.
  for (const Case& c : cases) EXPECT_EQ(KPLAESDecryptPDF(key, c.data), c.plain) << c.name;
  // A wrong key gives garbage whose padding almost never checks out: empty.
  EXPECT_EQ(KPLAESDecryptPDF(std::string(16, 'x'), cases[0].data), "");
  // Keys of odd lengths (a hostile Length) do not crash.
  EXPECT_NO_THROW(KPLAESDecryptPDF(std::string(5, 'k'), cases[3].data));
  // A zero-length key, like the 5-byte one above, must only fail quietly.
  EXPECT_NO_THROW(KPLAESDecryptPDF(std::string(), cases[3].data));
}

// PadPassword always returns 32 bytes. The password's own bytes come first and the start of the
// fixed padding fills the rest. With "" the result is the whole padding; with "user", 28 BF follow
// the password; a 40-byte password keeps only its first 32 bytes.
TEST(KeyDerivation, PasswordPadding) {
  EXPECT_EQ(Hex(PadPassword("")),
            "28bf4e5e4e758a4164004e56fffa01082e2e00b6d0683e802f0ca9fe6453697a");
  EXPECT_EQ(PadPassword("user").substr(0, 6), std::string("user\x28\xBF", 6));
  EXPECT_EQ(PadPassword(std::string(40, 'p')), std::string(32, 'p'));
}

// File keys and U values of the qpdf-made fixtures (RC4 and AES-128).
struct FileKeyCase {
  const char* file;
  const char* password;
  // Hex of the file's O entry, 32 bytes.
  const char* o;
  const char* u;
  // File key length: 5 for the 40-bit RC4 files, 16 for the others.
  std::size_t keyBytes;
  // Selects the revision 3 derivation rather than revision 2. In this table it is set exactly for
  // the 16-byte keys.
  bool rev3;
  // False only for the file whose metadata is left in cleartext.
  bool encryptMetadata;
  const char* key;  // qpdf --show-encryption-key
};

// The rc4-128 and aes-128-cleartext-metadata rows share one O. The three revision-3 rows also end
// their U in the same 16 bytes.
const FileKeyCase kFileKeys[] = {
    {"rc4-40", "", "c92422687facee686e373f10b5c7d04738053152f7e2ee30e11c69ec442576ab",
     "adb43c8d5c0a904ecd6878928abf0a1ef65fa75e1632b2134005fa3b1d844c68", 5, false, true,
     "2111f192e0"},
    {"rc4-40-user-password", "user",
     "94e8094419662a774442fb072e3d9f19e9d130ec09a4d0061e78fe920f7ab62f",
     "b1f625689bca1356d125453c43cfa750c0296b5c271c03f1cc359fa658a4fa21", 5, false, true,
     "77867d7fae"},
    {"rc4-128", "", "566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5",
     "60cb14e897d58381f951427876a780410122456a91bae5134273a6db134c87c4", 16, true, true,
     "8307780609c4a1fb1c5420a245859290"},
    {"aes-128-cleartext-metadata", "",
     "566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5",
     "f0f7c87fb23817126b08c0e97fa3e2df0122456a91bae5134273a6db134c87c4", 16, true, false,
     "e1a57bec99de057e248ea1ff6bc9843c"},
    {"aes-128-user-password", "user",
     "0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671",
     "d798239dd347dc3afe3dd10515bb58430122456a91bae5134273a6db134c87c4", 16, true, true,
     "2e8e6579bc39d223e539c76b75ff203d"},
};

// The file key is derived from the password, O, P and the first ID element. U is then recomputed
// from that key and compared with the file's U.
TEST(KeyDerivation, FileKeyAndU) {
  for (const FileKeyCase& c : kFileKeys) {
    SCOPED_TRACE(c.file);
    const std::string key =
        ComputeFileKey(c.password, Unhex(c.o), kP, kID, c.encryptMetadata, c.keyBytes, c.rev3);
    EXPECT_EQ(Hex(key), c.key);
    const std::string u = ComputeU(key, kID, c.rev3);
    // Only the first 16 bytes of a revision-3 U are compared; revision 2 compares all 32.
    const std::size_t n = c.rev3 ? 16 : 32;
    ASSERT_GE(u.size(), n);
    EXPECT_EQ(Hex(u.substr(0, n)), std::string(c.u).substr(0, 2 * n));
  }
}

// Row 3 is aes-128-cleartext-metadata. Both calls have identical inputs apart from the metadata
// flag, and only the false call reproduces qpdf's key.
TEST(KeyDerivation, EncryptMetadataFalseAddsFourFFBytes) {
  const FileKeyCase& c = kFileKeys[3];
  const std::string withFF = ComputeFileKey("", Unhex(c.o), kP, kID, false, 16, true);
  const std::string without = ComputeFileKey("", Unhex(c.o), kP, kID, true, 16, true);
  EXPECT_EQ(Hex(withFF), c.key);
  EXPECT_NE(withFF, without);
}

// With the owner password, UserPasswordFromO decrypts O back into the padded user password.
// Revision 3 is passed as r = 3 and revision 2 as r = 2. The optional last argument receives the
// RC4 key used, which is keyBytes long.
TEST(KeyDerivation, OwnerPasswordRecoversUserPassword) {
  for (const FileKeyCase& c : kFileKeys) {
    SCOPED_TRACE(c.file);
    const std::int32_t r = c.rev3 ? 3 : 2;
    std::string rc4Key;
    const std::string user = UserPasswordFromO("owner", Unhex(c.o), c.keyBytes, c.rev3, r, &rc4Key);
    EXPECT_EQ(user, PadPassword(c.password));
    EXPECT_EQ(rc4Key.size(), c.keyBytes);
    // A wrong owner password gives different bytes, not an error.
    EXPECT_NE(UserPasswordFromO("wrong", Unhex(c.o), c.keyBytes, c.rev3, r), user);
  }
}

// AES-256 files: U/O validation, UE/OE unwrapping and Perms (qpdf values).
struct AES256Case {
  const char* file;
  std::int32_t r;
  // U and O are 48 bytes each: a 32-byte hash, an 8-byte validation salt, then an 8-byte key salt.
  const char* u;
  const char* o;
  const char* ue;
  const char* oe;
  const char* perms;
  const char* key;
};

const AES256Case kAES256[] = {
    {"aes-256-r5", 5,
     "d6cc8bdebdbd3380cd1c2866b8cbeec6de1c72716b7e2dae975c779bebf74b71d9e43e11a0c6233c99deffe8fad5"
     "357c",
     "bb836ada6235f35e2c673299ebc5f4c74ea06c40c3d92185803da1252eaaf63869c11c97733607c7e3eb37cf48af"
     "7fcb",
     "f781e1146201961198dca7595bbf18fceacd436a4c24c5c29fa73d35f4750c2b",
     "6f2ad4a28c7464b8ff6e8aca078c3c11f442d5972981899b218933111441db21",
     "e72f59e16b237f376499911f02634869",
     "8c9338aab136e175062a0650806a9e438de9c8fa317ada7b8b3ffa17430b4438"},
    {"aes-256-r6", 6,
     "2a62dad1f0d709392cc89e1c5f6640f899cbbe9680ce51eec1209917552c54d22806832f30aca3915722351547eb"
     "53fb",
     "93c317fa68312d653712e9fd9cfa19e88c31e1f0e6ef2edc960a0eeaf3a48ca7129b4513122c3d10a17bc2dae2db"
     "c352",
     "b094003b12dd2445c081e1e71b06acd2d652957807124fd1e19d74f6be667d58",
     "ca990cee05fc7b82c10ecb2e171d672a5115df7e7c72f409bd3c6dc90c56970b",
     "f7f421302f73713c62ceb61b6a2bcdd8",
     "9331993c96909f2a5d337f7161e9b2205fc9f53b0adba329840c953d35e547b5"},
};

// For r 5 the hash is SHA-256 of password, salt and user data; for r 6 it is CalculateVer6Hash. A
// password is valid when hashing it with bytes 32 to 39 gives bytes 0 to 31. Hashing it with bytes
// 40 to 47 gives the AES-256 key that decrypts UE or OE, with a zero IV, into the file key. Owner
// hashes take the whole 48-byte U as user data.
TEST(KeyDerivation, AES256ValidationAndKeys) {
  const std::string zeroIV(16, '\0');
  for (const AES256Case& c : kAES256) {
    SCOPED_TRACE(c.file);
    const std::string u = Unhex(c.u), o = Unhex(c.o);
    auto hash = [&](const std::string& pw, const std::string& salt, const std::string& udata) {
      return c.r == 5 ? KPLSHA256(pw + salt + udata) : CalculateVer6Hash(pw, salt, udata);
    };
    // User "" validates against U and unwraps UE.
    EXPECT_EQ(hash("", u.substr(32, 8), ""), u.substr(0, 32));
    const std::string userKey =
        KPLAESDecryptCBC(hash("", u.substr(40, 8), ""), zeroIV, Unhex(c.ue));
    EXPECT_EQ(Hex(userKey), c.key);
    // Owner "owner" validates against O (with U) and unwraps OE to the same key.
    EXPECT_EQ(hash("owner", o.substr(32, 8), u), o.substr(0, 32));
    EXPECT_NE(hash("other", o.substr(32, 8), u), o.substr(0, 32));
    EXPECT_EQ(Hex(KPLAESDecryptCBC(hash("owner", o.substr(40, 8), u), zeroIV, Unhex(c.oe))), c.key);
    // Perms holds P (-4) little-endian and "adb" at bytes 10 to 12.
    const std::string perms = KPLAESDecryptCBC(userKey, zeroIV, Unhex(c.perms));
    EXPECT_EQ(perms.substr(0, 4), std::string("\xFC\xFF\xFF\xFF", 4));
    EXPECT_EQ(perms.substr(9, 3), "adb");
  }
}

// ComputeObjectKey takes the file key, object number 2, generation 0 and whether the cipher is
// AES.
TEST(KeyDerivation, ObjectKeysDecryptTheFixtureTitles) {
  // The Info dictionary is object 2 in every fixture; its Title is
  // "Secret title" (raw bytes as qpdf wrote them).
  struct Case {
    const char* file;
    const char* fileKey;
    bool aes;
    const char* title;
  } cases[] = {
      {"rc4-40", "2111f192e0", false, "8f03bcaf8b7bc27dc4dcfb7b"},
      {"rc4-128", "8307780609c4a1fb1c5420a245859290", false, "6084396f6777c73fcd0621ed"},
      {"aes-128", "8307780609c4a1fb1c5420a245859290", true,
       "a9f99a8a4e97a4f406d4e75336a8a0c8d29bc39a43504574a873a4677d9214fc"},
      {"aes-128-user-password", "2e8e6579bc39d223e539c76b75ff203d", true,
       "d28263c86501dc3b22551fd297c458d6514bbff6b5941ddf8f9f95e084655da9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // rc4-128 and aes-128 share a file key, so only the AES flag makes their object keys differ.
    const std::string key = ComputeObjectKey(Unhex(c.fileKey), 2, 0, c.aes);
    // The object key is the file key length plus 5, capped at 16: the 5-byte key gives 10 bytes,
    // and 16-byte keys stay at 16.
    EXPECT_EQ(key.size(), std::min<std::size_t>(Unhex(c.fileKey).size() + 5, 16));
    const std::string plain =
        c.aes ? KPLAESDecryptPDF(key, Unhex(c.title)) : KPLRC4(key, Unhex(c.title));
    EXPECT_EQ(plain, "Secret title");
  }
  // AES-256 uses the file key itself.
  EXPECT_EQ(
      KPLAESDecryptPDF(Unhex(kAES256[1].key),
                       Unhex("8795b51b75d06d37a3be40d458df119c8f0c56e50eed86da5a74c57aa835936a")),
      "Secret title");
}

TEST(KeyDerivation, HostileShortInputsDoNotCrash) {
  // Short or empty O, a zero key length, a key length beyond MD5's 16 bytes.
  EXPECT_EQ(ComputeFileKey("", "", 0, "", true, 0, true).size(), 0u);
  // A key length of 1000 is clamped to 16, the size of an MD5 digest.
  EXPECT_EQ(ComputeFileKey("", "x", 0, "", true, 1000, true).size(), 16u);
  EXPECT_EQ(ComputeU("", "", true).size(), 16u);
  // An empty O gives an empty user password.
  EXPECT_EQ(UserPasswordFromO("", "", 5, false, 2).size(), 0u);
  // The result is as long as O (3 bytes here), whatever the key length and revision.
  EXPECT_EQ(UserPasswordFromO("", "abc", 40, true, 4).size(), 3u);
  // CalculateVer6Hash returns 32 bytes even for empty inputs. The next line checks the same for a
  // 127-byte password with 48 bytes of U.
  EXPECT_EQ(CalculateVer6Hash("", "", "").size(), 32u);
  EXPECT_EQ(CalculateVer6Hash(std::string(127, 'p'), "12345678", std::string(48, 'u')).size(), 32u);
}

TEST(PasswordBytes, Conversions) {
  // Python: "é€Œ™ÿ".encode("cp1252") == e9 80 8c 99 ff.
  EXPECT_EQ(Hex(PasswordToWindows1252(u"\u00e9\u20ac\u0152\u2122\u00ff")), "e9808c99ff");
  EXPECT_EQ(PasswordToWindows1252(u"abc"), "abc");
  // A character with no Windows-1252 byte becomes one '?'. U+1F600, two UTF-16 code units, still
  // gives a single '?'.
  EXPECT_EQ(PasswordToWindows1252(u"\u0416\U0001F600"), "??");
  // Python: "é€😀".encode("utf-8") == c3 a9 e2 82 ac f0 9f 98 80.
  EXPECT_EQ(Hex(PasswordToUTF8(u"\u00e9\u20ac\U0001F600")), "c3a14ba7e4c1d46708");
  // UTF-8 output stops at 127 bytes, both for 200 one-byte characters and for 100 two-byte ones
  // (200 bytes).
  EXPECT_EQ(PasswordToUTF8(std::u16string(200, u'a')).size(), 127u);
  EXPECT_EQ(PasswordToUTF8(std::u16string(100, u'\u00e9')).size(), 127u);
  // A lone high surrogate is written as U+FFFD, whose UTF-8 bytes are ef bf bd.
  EXPECT_EQ(Hex(PasswordToUTF8(std::u16string(1, char16_t(0xD800)))), "efbfbd");
}

}  // namespace
