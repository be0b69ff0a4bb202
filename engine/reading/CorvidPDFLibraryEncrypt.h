// The standard security handler: the encryption dictionary, password checks,
// file and object keys, and decryption of strings and streams.
//
// Supported: RC4 with 40- to 128-bit keys (revisions 2 to 4), AES-128 (crypt
// filter AESV2, revision 4) and AES-256 (crypt filter AESV3, revisions 5 and
// 6). Ciphers and digests come from nettle (CorvidPDFLibraryAES,
// CorvidPDFLibraryDigest).
//
// Ownership: TKPLStandardSecurity is owned by its document. It borrows the
// trailer (through OnGetTrailer) and the objects it decrypts; it owns only
// byte strings and flags. It never creates or frees PDF objects.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

class TPDFObject;
class TPDFDictionary;
class TPDFObjectResolver;

enum TPDFEncryptionAlgorithm { eaRC4 = 0, eaAES128 = 1, eaAES256 = 2 };

enum TPDFEncryptionStrength {
  esStd = 0,  // 40-bit RC4
  es128Bit = 1,
  esAES128Bit = 2,
  esAES256Bit = 3,
  es48Bit = 4,
  esVariable = 5,
  esAES256BitAcroX = 6,
};

enum TPDFEncrypted { peDecrypted = 0, peEncrypted = 1, peUnknownEncryption = 2 };

enum TPDFPermission { ppCanPrint = 0, ppCanCopy = 1, ppCanChange = 2, ppCanAddNotes = 3 };
enum TPDFExtraPermission {
  ppCanFillFields = 0,
  ppCanCopyAccess = 1,
  ppCanAssemble = 2,
  ppCanPrintFull = 3,
};
// Sets indexed by the enumerations above (Permissions.test(ppCanPrint)).
using TPDFPermissions = std::bitset<4>;
using TPDFExtraPermissions = std::bitset<4>;

// What the encryption dictionary says, as far as the handler supports it.
struct TPDFEncryption {
  bool DictionaryPresent = false;  // the trailer has an Encrypt entry
  bool Extracted = false;          // the record is filled
  std::int32_t Length = 0;         // key length in bits
  std::int32_t R = 0;
  std::int32_t V = 0;  // 0: unsupported or no encryption
  std::string O;
  std::string U;
  std::string OE;
  std::string UE;
  std::string Perms;
  std::uint32_t P = 0;
  TPDFEncryptionAlgorithm Algorithm = eaRC4;
  std::int32_t DictionaryObjNum = 0;  // when Encrypt is a reference
  bool EncryptMetadata = true;
};

// Key derivation and password conversion on plain bytes. Each follows the
// named algorithm of ISO 32000-1 7.6.3 / ISO 32000-2 7.6.4; none of them
// raises on short or malformed input.
namespace kpl_security {

// The 32-byte padding string of the standard security handler.
extern const std::string_view kPasswordPadding;

// Password cut to 32 bytes and padded with kPasswordPadding.
std::string PadPassword(std::string_view Password);

// File key (algorithm 2). Rev3 selects the 50 extra MD5 rounds. KeyLength is
// in bytes (1..16).
std::string ComputeFileKey(std::string_view Password, std::string_view O, std::uint32_t P,
                           std::string_view ID, bool EncryptMetadata, std::size_t KeyLength,
                           bool Rev3);

// U value from a file key (algorithms 4 and 5): 32 bytes, or with Rev3 the
// 16 significant bytes.
std::string ComputeU(std::string_view FileKey, std::string_view ID, bool Rev3);

// The user password hidden in O (algorithm 7): the RC4 key from the padded
// owner password, then O decrypted once (R 2) or 20 times with the key's
// bytes XOR 19 down to 0 (R 3 and 4).
// RC4Key, when given, receives the key derived from the owner password.
std::string UserPasswordFromO(std::string_view OwnerPassword, std::string_view O,
                              std::size_t KeyLength, bool Rev3, std::int32_t R,
                              std::string* RC4Key = nullptr);

// Object key (algorithm 1): MD5 of the file key, the object number (3 bytes
// LE), the generation (2 bytes LE) and "sAlT" for AES-128; the first
// KeyLength + 5 bytes, at most 16.
std::string ComputeObjectKey(std::string_view FileKey, std::int32_t ObjNum, std::int32_t GenNum,
                             bool AESSalt);

// Revision-6 hash (ISO 32000-2 algorithm 2.B) over Password, Salt and, for
// the owner checks, the 48 bytes of U; returns 32 bytes.
std::string CalculateVer6Hash(std::string_view Password, std::string_view Salt,
                              std::string_view UData);

// UTF-16 password to the 8-bit bytes of RC4 and AES-128 (Windows-1252;
// characters without a byte there become '?').
std::string PasswordToWindows1252(std::u16string_view Password);
// UTF-16 password to UTF-8, cut to MaxBytes (AES-256 passwords: 127).
std::string PasswordToUTF8(std::u16string_view Password, std::size_t MaxBytes = 127);

}  // namespace kpl_security

// The document's security state and the operations on it.
class TKPLStandardSecurity {
 public:
  // The document's trailer (may return nullptr). Set by the document.
  std::function<TPDFDictionary*()> OnGetTrailer;
  // Resolves the document's objects by number (borrowed; set by the
  // document). Used to walk the objects reachable from an object.
  TPDFObjectResolver* OnGetObject = nullptr;

  // Fills the record when not yet extracted.
  TPDFEncrypted GetEncrypted();
  TPDFEncrypted Encrypted() { return GetEncrypted(); }
  // Key length of the record, in bits.
  std::int32_t EncryptionStrength();
  // 0 without support, else 1 RC4, 2 AES-128, 3 AES-256.
  std::int32_t EncryptionAlgorithm();
  bool EncryptionAcroX();

  // For an unencrypted document: true exactly for the empty password.
  bool CheckUserPassword(const std::u16string& Password);
  bool CheckOwnerPassword(const std::u16string& Password);
  // Runs both checks and sets FIsUserPassword, FIsOwnerPassword, FPassword
  // and IndObjEncKey. Returns whether either check passed.
  bool TryPassword(const std::u16string& Password);
  // The encryption step of loading: checks the empty password (sets
  // FUserPasswordBlank), tries Password (sets FOwnerPasswordBlank when it is
  // both owner and user password). False when Password matches neither.
  bool SettlePassword(const std::u16string& Password);

  bool CanDecrypt();
  bool HasUserPassword();
  bool HasOwnerPassword();
  std::uint32_t PermissionsKey() const { return PermKey; }

  // The key for an indirect object's strings and streams; empty for the
  // encryption dictionary's own object and when no password matched.
  std::string GetObjectKey(std::int32_t ObjNum, std::int32_t GenNum);
  // Decrypts a value in place with an object key: dictionaries and arrays
  // are walked (references not followed), strings and stream data replaced.
  void DecryptValue(TPDFObject* Obj, const std::string& Key);
  // Decrypts the indirect object ObjNum and everything reachable from it
  // through references, each object visited once over the document's life.
  // Does nothing when the document cannot be decrypted.
  void DecryptReachable(std::int32_t ObjNum);
  // After a whole-document decryption: the record is re-read from the
  // (changed) trailer next time.
  void MarkNotExtracted() { FEncryption.Extracted = false; }
  // Clears the record and every password state (document reset).
  void Reset();

  // --- state (the document exposes these) ---
  TPDFEncryption FEncryption;
  std::u16string FPassword;  // the password that matched
  bool FIsUserPassword = false;
  bool FIsOwnerPassword = false;
  std::string IndObjEncKey;   // file key used for object keys
  std::string EncryptionKey;  // key computed by the last check
  std::uint32_t PermKey = 0;
  TPDFPermissions FPermissions;
  TPDFExtraPermissions FExtraPermissions;
  TPDFEncryptionStrength FEncryptionStrength = esStd;
  std::string OwnerKey;
  std::string UserKey;
  std::string FOwnerPassword;  // password bytes of the last owner check
  std::string FUserPassword;   // password bytes of the last user check
  bool FUserPasswordBlank = false;
  bool FOwnerPasswordBlank = false;
  bool MalformedPermKey = false;

 private:
  void Extract();
  void SetPermissions(std::uint32_t P);
  std::string DocumentID();
  std::size_t KeyLength() const;
  bool Rev3Treatment() const;
  bool CheckUserPasswordBytes(const std::string& Password);
  bool CheckAES256(const std::string& Password, bool Owner);
  void DecryptValueAt(TPDFObject* Obj, const std::string& Key, int Depth);

  bool FExtracting = false;
  std::size_t FKeyLength = 0;  // bytes, RC4 and AES-128
  std::unordered_set<std::int32_t> FReachVisited;
};
