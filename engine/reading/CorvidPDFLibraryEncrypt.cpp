/*
 * Reads the standard password security handler of an encrypted PDF and decrypts its objects.
 * Extract reads the trailer's Encrypt dictionary into FEncryption and derives the key length, the
 * strength and the permission bits. TryPassword checks a candidate as both user and owner password
 * and leaves the file key in IndObjEncKey. GetObjectKey turns that key into a per-object key,
 * which DecryptValue applies recursively to strings and stream data. GetEncrypted runs Extract
 * lazily whenever Extracted is false, so most queries extract first; the kpl_security helpers hold
 * the stateless RC4, MD5 and AES-256 key algorithms.
 */
#include "reading/CorvidPDFLibraryEncrypt.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "CorvidPDFLibraryCommon.h"
#include "CorvidPDFLibraryDiagnostics.h"
#include "CorvidPDFLibraryExtra.h"
#include "reading/CorvidPDFLibraryAES.h"
#include "reading/CorvidPDFLibraryDigest.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace kpl_security {

namespace {

// The 32 bytes that are appended to short passwords before hashing; revision 2 also RC4-encrypts
// them to form U.
constexpr char kPadding[] =
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A";

// Every password is cut or padded to exactly this many bytes.
constexpr std::size_t kPaddedPasswordBytes = 32;
// Extra MD5 rounds and RC4 passes of revisions 3 and 4.
constexpr int kRev3MD5Rounds = 50;
constexpr int kRev3RC4Passes = 20;
// An MD5 digest has only 16 bytes, so this caps every RC4 key and every re-hash slice.
constexpr std::size_t kMaxRC4KeyBytes = 16;
// Revision-6 hash: at least this many rounds; after them the loop ends when
// the last byte of the round's cipher text is at most round - 32, which
// every byte value satisfies by round 287, so the loop is bounded.
constexpr int kVer6MinRounds = 64;
constexpr int kVer6RoundSlack = 32;
// Each round encrypts password, hash and UData repeated this many times, so the input length is
// always a multiple of the 16-byte AES block.
constexpr int kVer6Repeat = 64;

// Little-endian bytes of Value, lowest first; e.g. LE(0x01020304, 3) gives 04 03 02.
std::string LE(std::uint32_t Value, int Bytes) {
  std::string out;
  for (int i = 0; i < Bytes; ++i) out.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
  return out;
}

// XORs each key byte with Value to make the per-pass keys of the revision-3 RC4 loops; Value 0
// leaves the key unchanged.
std::string XorKey(std::string_view Key, int Value) {
  std::string out(Key);
  for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ Value);
  return out;
}

// MD5 of Data and then, with Rev3, 50 more rounds over the first KeyLength
// bytes of the previous digest; the first KeyLength bytes of the result.
std::string MD5Key(std::string_view Data, std::size_t KeyLength, bool Rev3) {
  // Clamped before slicing, so each of the 50 rounds hashes at most 16 bytes; with KeyLength 5
  // each round hashes 5 bytes.
  KeyLength = std::min(KeyLength, kMaxRC4KeyBytes);
  std::string digest = KPLMD5(Data);
  if (Rev3) {
    for (int i = 0; i < kRev3MD5Rounds; ++i)
      digest = KPLMD5(std::string_view(digest).substr(0, KeyLength));
  }
  return digest.substr(0, KeyLength);
}

}  // namespace

// Built with an explicit length because the padding contains a zero byte, where a C-string view
// would stop.
const std::string_view kPasswordPadding(kPadding, kPaddedPasswordBytes);

// Always returns 32 bytes: a 5-byte password takes the first 27 padding bytes, a 40-byte one is
// cut to 32, and an empty one gives the padding itself.
std::string PadPassword(std::string_view Password) {
  std::string out(Password.substr(0, kPaddedPasswordBytes));
  out.append(kPasswordPadding.substr(0, kPaddedPasswordBytes - out.size()));
  return out;
}

// The file key is MD5 over the padded password, O, P as 4 little-endian bytes, the ID and, when
// metadata stays unencrypted, four 0xFF bytes, in that order, followed by the 50 re-hash rounds
// when Rev3 is set.
std::string ComputeFileKey(std::string_view Password, std::string_view O, std::uint32_t P,
                           std::string_view ID, bool EncryptMetadata, std::size_t KeyLength,
                           bool Rev3) {
  TKPLMD5 md5;
  md5.Update(PadPassword(Password));
  md5.Update(O);
  md5.Update(LE(P, 4));
  md5.Update(ID);
  // Added only for an explicit EncryptMetadata false, so the default case hashes just the first
  // four parts.
  if (!EncryptMetadata) md5.Update("\xFF\xFF\xFF\xFF");
  std::string digest = md5.Final();
  KeyLength = std::min(KeyLength, kMaxRC4KeyBytes);
  if (Rev3) {
    for (int i = 0; i < kRev3MD5Rounds; ++i)
      digest = KPLMD5(std::string_view(digest).substr(0, KeyLength));
  }
  return digest.substr(0, KeyLength);
}

// Gives the U value that a correct user password yields. Without Rev3 the file key RC4-encrypts
// the padding (32 bytes). With Rev3 it encrypts MD5(padding + ID) and then 19 more passes with
// keys XORed by 1 to 19, giving 16 bytes.
std::string ComputeU(std::string_view FileKey, std::string_view ID, bool Rev3) {
  if (!Rev3) return KPLRC4(FileKey, kPasswordPadding);
  TKPLMD5 md5;
  md5.Update(kPasswordPadding);
  md5.Update(ID);
  std::string u = KPLRC4(FileKey, md5.Final());
  for (int i = 1; i < kRev3RC4Passes; ++i) u = KPLRC4(XorKey(FileKey, i), u);
  return u;
}

// Recovers the padded user password stored in O. The key comes from the padded owner password; R 2
// or less uses one RC4 pass, and higher revisions run passes with keys XORed by 19 down to 0. The
// key is also copied to RC4Key when one is given.
std::string UserPasswordFromO(std::string_view OwnerPassword, std::string_view O,
                              std::size_t KeyLength, bool Rev3, std::int32_t R,
                              std::string* RC4Key) {
  // Rev3 here comes from the key length and revision, while the pass loop below tests R alone, so
  // the two can disagree.
  const std::string key = MD5Key(PadPassword(OwnerPassword), KeyLength, Rev3);
  if (RC4Key) *RC4Key = key;
  if (R <= 2) return KPLRC4(key, O);
  std::string out(O);
  for (int i = kRev3RC4Passes - 1; i >= 0; --i) out = KPLRC4(XorKey(key, i), out);
  return out;
}

// Per-object key: MD5 of the file key, 3 bytes of object number, 2 of generation and, for AES-128,
// the salt. Its length is key size plus 5, capped at 16; a 5-byte key gives 10 bytes and a 16-byte
// key gives 16.
std::string ComputeObjectKey(std::string_view FileKey, std::int32_t ObjNum, std::int32_t GenNum,
                             bool AESSalt) {
  TKPLMD5 md5;
  md5.Update(FileKey);
  // Only the low 3 bytes are kept, so object numbers wrap modulo 2^24.
  md5.Update(LE(static_cast<std::uint32_t>(ObjNum), 3));
  md5.Update(LE(static_cast<std::uint32_t>(GenNum), 2));
  if (AESSalt) md5.Update("sAlT");
  return md5.Final().substr(0, std::min<std::size_t>(FileKey.size() + 5, 16));
}

// Revision-6 hash: it starts from SHA-256 of password, salt and UData. Each round
// AES-128-CBC-encrypts the repeated block with key and IV taken from the current hash, then
// replaces the hash with SHA-256, 384 or 512 of the cipher text. The result is the first 32 bytes.
std::string CalculateVer6Hash(std::string_view Password, std::string_view Salt,
                              std::string_view UData) {
  std::string input(Password);
  input.append(Salt);
  input.append(UData);
  std::string k = KPLSHA256(input);
  for (int round = 1;; ++round) {
    std::string k1;
    std::string once(Password);
    once.append(k);
    once.append(UData);
    k1.reserve(once.size() * kVer6Repeat);
    for (int i = 0; i < kVer6Repeat; ++i) k1.append(once);
    const std::string e =
        KPLAESEncryptCBC(std::string_view(k).substr(0, 16), std::string_view(k).substr(16, 16), k1);
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i) sum += static_cast<unsigned char>(e[i]);
    // The choice is the sum of the first 16 bytes mod 3; e.g. a sum of 1000 gives 1, so SHA-384.
    switch (sum % 3) {
      case 0:
        k = KPLSHA256(e);
        break;
      case 1:
        k = KPLSHA384(e);
        break;
      default:
        k = KPLSHA512(e);
        break;
    }
    // The test comes after the new hash is stored, so the stopping round still contributes its
    // hash.
    const int last = static_cast<unsigned char>(e.back());
    // E.g. round 64 stops only when the last byte is at most 32; round 100 stops when it is at
    // most 68.
    if (round >= kVer6MinRounds && last <= round - kVer6RoundSlack) break;
  }
  // SHA-384 and SHA-512 results are cut, so every branch yields a 32-byte hash.
  return k.substr(0, 32);
}

std::string PasswordToWindows1252(std::u16string_view Password) {
  return UTF16ToWindows1252(Password);
}

std::string PasswordToUTF8(std::u16string_view Password, std::size_t MaxBytes) {
  std::string out = UTF16ToUTF8(Password);
  // The cut counts bytes, not characters, so it can fall inside a multi-byte sequence.
  if (out.size() > MaxBytes) out.resize(MaxBytes);
  return out;
}

}  // namespace kpl_security

using namespace kpl_security;

namespace {

constexpr std::size_t kAES256KeyBytes = 32;
constexpr std::size_t kAES256HashBytes = 32;
constexpr std::size_t kAES256SaltBytes = 8;
constexpr std::size_t kAES256UBytes = 48;  // hash, validation salt, key salt
// Perms is decrypted as a single AES block.
constexpr std::size_t kPermsBytes = 16;

// A byte string cut or zero-filled to Size bytes.
std::string Fit(std::string_view Src, std::size_t Size) {
  // E.g. a 40-byte U fitted to 48 gets 8 zero bytes appended, and a 60-byte one is cut to 48.
  std::string out(Src.substr(0, Size));
  out.resize(Size, '\0');
  return out;
}

// The 8-byte salt at Offset of a U or O string; all zero when the string
// does not hold it completely.
std::string Salt(const std::string& UO, std::size_t Offset) {
  // Offset 32 gives the validation salt and offset 40 gives the key salt.
  if (UO.size() < Offset + kAES256SaltBytes) return std::string(kAES256SaltBytes, '\0');
  return UO.substr(Offset, kAES256SaltBytes);
}

// A string value of the dictionary, taken only when it is stored directly.
std::string DirectString(TPDFDictionary* Dict, std::string_view Key) {
  TPDFObject* v = Dict->FindValueByKeyName(Key, false);
  // A missing or non-string value gives an empty string, which the later length checks reject.
  if (v && v->IsString()) return v->AsStringObj()->AsString();
  return {};
}

std::int32_t DirectInt(TPDFDictionary* Dict, std::string_view Key, std::int32_t Default) {
  TPDFObject* v = Dict->FindValueByKeyName(Key, false);
  if (v && v->IsNumeric()) return v->AsNumericObj()->AsInteger();
  return Default;
}

std::string NameValue(TPDFObject* Obj) {
  if (Obj && Obj->IsName()) return Obj->AsNameObj()->Name();
  return {};
}

}  // namespace

// Returns decrypted when there is no Encrypt entry or during Extract's own lookup. Returns
// encrypted only when Extract kept a Standard dictionary with a known V/R pair, so V is nonzero;
// anything else is unknown encryption, and password checks then fail.
TPDFEncrypted TKPLStandardSecurity::GetEncrypted() {
  if (FExtracting) return peDecrypted;
  if (!FEncryption.Extracted) Extract();
  if (!FEncryption.DictionaryPresent) return peDecrypted;
  return FEncryption.V != 0 ? peEncrypted : peUnknownEncryption;
}

void TKPLStandardSecurity::Extract() {
  // Starts from a blank record, so nothing from an earlier trailer survives a re-extraction.
  FEncryption = TPDFEncryption{};
  FEncryption.Extracted = true;
  FKeyLength = 0;
  FEncryptionStrength = esStd;
  // The visited objects belong to the previous key state.
  FReachVisited.clear();
  TPDFDictionary* trailer = OnGetTrailer ? OnGetTrailer() : nullptr;
  TPDFObject* value = trailer ? trailer->FindValueByKeyName("Encrypt", false) : nullptr;
  if (value && value->IsIndRef()) {
    FEncryption.DictionaryPresent = true;
    FEncryption.DictionaryObjNum = value->AsIndRefObj()->ObjNum;
    // Following the reference decodes the dictionary's object, which asks
    // whether it can be decrypted; the guard answers "not encrypted" so the
    // lookup does not come back here.
    FExtracting = true;
    value = value->AsIndRefObj()->Obj();
    FExtracting = false;
  } else if (value && value->IsDictionary()) {
    FEncryption.DictionaryPresent = true;
  } else {
    // Neither a reference nor a dictionary counts as no Encrypt dictionary at all.
    value = nullptr;
  }
  TPDFDictionary* dict = value ? value->AsDictionaryObj() : nullptr;
  if (dict && NameValue(dict->FindValueByKeyName("Filter", false)) == "Standard") {
    const std::int32_t v = DirectInt(dict, "V", 0);
    const std::int32_t r = DirectInt(dict, "R", 0);
    // Length defaults to 40 bits when it is absent.
    const std::int32_t length = DirectInt(dict, "Length", 40);
    std::uint32_t p = 0;
    if (TPDFObject* pv = dict->FindValueByKeyName("P", false); pv && pv->IsNumeric()) {
      const double d = pv->AsNumericObj()->AsDouble();
      // A non-negative P is rounded half-even; a negative P goes through AsInteger, so -4 becomes
      // 0xFFFFFFFC and its bit pattern is kept.
      p = d >= 0 ? static_cast<std::uint32_t>(RoundHalfEvenToInt64(d))
                 : static_cast<std::uint32_t>(pv->AsNumericObj()->AsInteger());
    }
    // Crypt filters (V 4 and 5): both defaults must be the standard filter
    // StdCF, whose method gives the cipher.
    std::string cfm;
    bool hasCFLength = false;
    std::int32_t cfLength = 0;
    if (NameValue(dict->FindValueByKeyName("StrF")) == "StdCF" &&
        NameValue(dict->FindValueByKeyName("StmF")) == "StdCF") {
      TPDFObject* cf = dict->FindValueByKeyName("CF");
      TPDFDictionary* cfd = cf ? cf->AsDictionaryObj() : nullptr;
      TPDFObject* stdcfObj = cfd ? cfd->FindValueByKeyName("StdCF") : nullptr;
      if (TPDFDictionary* stdcf = stdcfObj ? stdcfObj->AsDictionaryObj() : nullptr) {
        cfm = NameValue(stdcf->FindValueByKeyName("CFM"));
        if (TPDFObject* l = stdcf->FindValueByKeyName("Length"); l && l->IsNumeric()) {
          // The crypt filter gives bytes; the record keeps bits.
          hasCFLength = true;
          // E.g. a Length of 16 bytes becomes 128 bits; the clamp keeps huge values inside int32.
          cfLength = static_cast<std::int32_t>(std::clamp<std::int64_t>(
              std::int64_t{l->AsNumericObj()->AsInteger()} * 8,
              std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
        }
      }
    }
    bool kept = true;
    if ((v == 1 || v == 2) && (r == 2 || r == 3)) {
      FEncryption.Algorithm = eaRC4;
      // V 1 with R 2 is fixed at 40 bits; V 2, or V 1 with R 3, takes Length.
      FEncryption.Length = (v == 2 || (v == 1 && r == 3)) ? length : 40;
    } else if (v == 4 && r == 4 && cfm == "AESV2") {
      FEncryption.Algorithm = eaAES128;
      FEncryption.Length = hasCFLength ? cfLength : 128;
    } else if (v == 4 && r == 4 && cfm == "V2") {
      FEncryption.Algorithm = eaRC4;
      FEncryption.Length = hasCFLength ? cfLength : 40;
    } else if (v == 5 && (r == 5 || r == 6) && cfm == "AESV3") {
      FEncryption.Algorithm = eaAES256;
      FEncryption.Length = hasCFLength ? cfLength : 128;
      FEncryption.OE = DirectString(dict, "OE");
      FEncryption.UE = DirectString(dict, "UE");
      FEncryption.Perms = DirectString(dict, "Perms");
    } else {
      // Unrecognised combinations leave V at 0, so GetEncrypted reports unknown encryption.
      kept = false;
    }
    if (kept) {
      FEncryption.V = v;
      FEncryption.R = r;
      FEncryption.O = DirectString(dict, "O");
      FEncryption.U = DirectString(dict, "U");
      FEncryption.P = p;
      if (v >= 4) {
        TPDFObject* em = dict->FindValueByKeyName("EncryptMetadata", false);
        // A missing or non-boolean entry counts as true; only an explicit false turns metadata
        // encryption off.
        FEncryption.EncryptMetadata = !(em && em->IsBoolean() && !em->AsBooleanObj()->AsBoolean());
      }
      if (FEncryption.Algorithm == eaAES256) {
        FKeyLength = kAES256KeyBytes;
        FEncryptionStrength = r == 5 ? esAES256Bit : esAES256BitAcroX;
      } else {
        const std::int32_t bits = FEncryption.Length;
        // 40 bits gives 5 bytes, 41 to 127 bits give bits/8 (56 gives 7, 100 gives 12), and any
        // other value, including 128 and values below 40, gives 16 bytes.
        if (bits == 40) {
          FKeyLength = 5;
          FEncryptionStrength = esStd;
        } else if (bits > 40 && bits < 128) {
          FKeyLength = static_cast<std::size_t>(bits / 8);
          FEncryptionStrength = esVariable;
        } else {
          FKeyLength = 16;
          FEncryptionStrength = es128Bit;
        }
        // AES-128 overrides the strength after the key length has been chosen.
        if (FEncryption.Algorithm == eaAES128) FEncryptionStrength = esAES128Bit;
      }
    }
  }
  // Runs even when nothing was kept, so a P of 0 clears every permission.
  SetPermissions(FEncryption.P);
}

void TKPLStandardSecurity::SetPermissions(std::uint32_t P) {
  PermKey = P;
  // Records whether none of the upper 16 bits are set.
  MalformedPermKey = P < 0x10000;
  FPermissions.reset();
  FExtraPermissions.reset();
  // Values 4, 8, 16 and 32 fill FPermissions; values 256 to 2048 fill FExtraPermissions.
  FPermissions.set(ppCanPrint, P & 4);
  FPermissions.set(ppCanChange, P & 8);
  FPermissions.set(ppCanCopy, P & 16);
  FPermissions.set(ppCanAddNotes, P & 32);
  FExtraPermissions.set(ppCanFillFields, P & 256);
  FExtraPermissions.set(ppCanCopyAccess, P & 512);
  FExtraPermissions.set(ppCanAssemble, P & 1024);
  FExtraPermissions.set(ppCanPrintFull, P & 2048);
}

std::int32_t TKPLStandardSecurity::EncryptionStrength() {
  GetEncrypted();
  // Returns the length in bits, not the strength enum.
  return FEncryption.Length;
}

std::int32_t TKPLStandardSecurity::EncryptionAlgorithm() {
  GetEncrypted();
  // Returns 0 when there is no usable encryption, otherwise the algorithm enum plus one.
  return FEncryption.V == 0 ? 0 : static_cast<std::int32_t>(FEncryption.Algorithm) + 1;
}

bool TKPLStandardSecurity::EncryptionAcroX() {
  GetEncrypted();
  return FEncryption.V == 5 && FEncryption.R == 6;
}

std::string TKPLStandardSecurity::DocumentID() {
  // The ID is a direct array of strings in the trailer; a referenced one
  // would be decrypted like any other object, so only direct values count.
  TPDFDictionary* trailer = OnGetTrailer ? OnGetTrailer() : nullptr;
  TPDFObject* id = trailer ? trailer->FindValueByKeyName("ID", false) : nullptr;
  TPDFArray* arr = id ? id->AsArrayObj() : nullptr;
  // Only the first ID string is used; a missing trailer, ID or array gives an empty ID, which is
  // still hashed.
  TPDFObject* first = arr ? arr->GetItem(0) : nullptr;
  if (first && first->IsString()) return first->AsStringObj()->AsString();
  return {};
}

bool TKPLStandardSecurity::Rev3Treatment() const {
  // Only a 5-byte key with R 2 takes the single-pass path; R 3 with a 40-bit key still gets the 50
  // rounds and 20 passes.
  return !(FKeyLength == 5 && FEncryption.R == 2);
}

// Recomputes the file key and the expected U from the candidate bytes, and leaves both in
// EncryptionKey and UserKey even when the check fails.
bool TKPLStandardSecurity::CheckUserPasswordBytes(const std::string& Password) {
  const bool rev3 = Rev3Treatment();
  const std::string id = DocumentID();
  EncryptionKey = ComputeFileKey(Password, FEncryption.O, PermKey, id, FEncryption.EncryptMetadata,
                                 FKeyLength, rev3);
  UserKey = ComputeU(EncryptionKey, id, rev3);
  // With Rev3, ComputeU yields 16 bytes, so only those are compared; otherwise all 32 are.
  const std::size_t n = rev3 ? 16 : 32;
  return FEncryption.U.size() >= n && UserKey.size() >= n &&
         UserKey.compare(0, n, FEncryption.U, 0, n) == 0;
}

// The first 32 bytes of O or U must equal the hash of the password with the validation salt (plus
// 48 bytes of U for the owner). The key-salt hash then decrypts OE or UE into the file key, and
// Perms, when present, reloads the permissions.
bool TKPLStandardSecurity::CheckAES256(const std::string& Password, bool Owner) {
  const std::string& target = Owner ? FEncryption.O : FEncryption.U;
  const std::string udata = Owner ? Fit(FEncryption.U, kAES256UBytes) : std::string();
  auto hash = [&](const std::string& salt) {
    // R 5 uses a single SHA-256; R 6 uses the iterated hash.
    if (FEncryption.R == 5) return KPLSHA256(Password + salt + udata);
    return CalculateVer6Hash(Password, salt, udata);
  };
  if (target.size() < kAES256HashBytes) return false;
  const std::string validation = hash(Salt(target, kAES256HashBytes));
  if (validation.compare(0, kAES256HashBytes, target, 0, kAES256HashBytes) != 0) return false;
  const std::string keyHash = hash(Salt(target, kAES256HashBytes + kAES256SaltBytes));
  const std::string encrypted = Fit(Owner ? FEncryption.OE : FEncryption.UE, kAES256KeyBytes);
  // Uses a zero IV; the result is the single key that every object uses under AES-256.
  EncryptionKey = KPLAESDecryptCBC(keyHash, std::string(16, '\0'), encrypted);
  if (FEncryption.Perms.size() >= kPermsBytes) {
    const std::string perms = KPLAESDecryptCBC(EncryptionKey, std::string(16, '\0'),
                                               FEncryption.Perms.substr(0, kPermsBytes));
    // Only when bytes 9 to 11 read adb are bytes 0 to 3 taken as little-endian P, replacing the
    // dictionary's value.
    if (perms.compare(9, 3, "adb") == 0) {
      std::uint32_t p = 0;
      for (int i = 3; i >= 0; --i) p = (p << 8) | static_cast<unsigned char>(perms[i]);
      FEncryption.P = p;
      SetPermissions(p);
    }
  }
  return true;
}

bool TKPLStandardSecurity::CheckUserPassword(const std::u16string& Password) {
  const TPDFEncrypted state = GetEncrypted();
  // Without encryption, only the empty password counts as a match.
  if (state == peDecrypted) return Password.empty();
  if (state != peEncrypted) return false;
  if (FEncryption.Algorithm == eaAES256) {
    // AES-256 passwords are UTF-8; the older handlers use Windows-1252 bytes.
    FUserPassword = PasswordToUTF8(Password);
    return CheckAES256(FUserPassword, false);
  }
  FUserPassword = PasswordToWindows1252(Password);
  return CheckUserPasswordBytes(FUserPassword);
}

bool TKPLStandardSecurity::CheckOwnerPassword(const std::u16string& Password) {
  const TPDFEncrypted state = GetEncrypted();
  if (state == peDecrypted) return Password.empty();
  if (state != peEncrypted) return false;
  if (FEncryption.Algorithm == eaAES256) {
    FOwnerPassword = PasswordToUTF8(Password);
    return CheckAES256(FOwnerPassword, true);
  }
  FOwnerPassword = PasswordToWindows1252(Password);
  // The owner check turns O back into a user password and tests that, so a correct owner password
  // also leaves the file key in EncryptionKey.
  const std::string user = UserPasswordFromO(FOwnerPassword, FEncryption.O, FKeyLength,
                                             Rev3Treatment(), FEncryption.R, &OwnerKey);
  return CheckUserPasswordBytes(user);
}

// Both checks always run, so a password can match both roles; when both match, the owner check
// runs second and its key is the one kept.
bool TKPLStandardSecurity::TryPassword(const std::u16string& Password) {
  FIsUserPassword = false;
  FIsOwnerPassword = false;
  // The reachability walk restarts with the new key state.
  FReachVisited.clear();
  if (CheckUserPassword(Password)) {
    FIsUserPassword = true;
    FPassword = Password;
    IndObjEncKey = EncryptionKey;
  }
  // An AES-256 owner check can validate the empty password (both passwords
  // empty); it still must not grant owner rights.
  if (CheckOwnerPassword(Password) && !(FEncryption.Algorithm == eaAES256 && Password.empty())) {
    FIsOwnerPassword = true;
    FPassword = Password;
    IndObjEncKey = EncryptionKey;
  }
  if (!FIsUserPassword && !FIsOwnerPassword) {
    FPassword.clear();
    IndObjEncKey.clear();
    return false;
  }
  return true;
}

// Records whether the empty password opens the file as user, then tries Password;
// FOwnerPasswordBlank is set when Password matched both roles.
bool TKPLStandardSecurity::SettlePassword(const std::u16string& Password) {
  // A load reads the dictionary afresh: a retried load (junk before the
  // header) has a new trailer.
  FEncryption.Extracted = false;
  // Also triggers Extract through GetEncrypted, because Extracted was just cleared.
  FUserPasswordBlank = CheckUserPassword(u"");
  const bool matched = TryPassword(Password);
  FOwnerPasswordBlank = FIsUserPassword && FIsOwnerPassword;
  return matched;
}

bool TKPLStandardSecurity::CanDecrypt() {
  return GetEncrypted() == peEncrypted && (FIsUserPassword || FIsOwnerPassword);
}

bool TKPLStandardSecurity::HasUserPassword() {
  return GetEncrypted() == peEncrypted && !FUserPasswordBlank;
}

bool TKPLStandardSecurity::HasOwnerPassword() {
  return GetEncrypted() == peEncrypted && !FOwnerPasswordBlank;
}

std::string TKPLStandardSecurity::GetObjectKey(std::int32_t ObjNum, std::int32_t GenNum) {
  // An empty key means the object is left as it is, since DecryptValue returns at once.
  if (!CanDecrypt()) return {};
  // The encryption dictionary itself is never encrypted.
  if (FEncryption.DictionaryObjNum != 0 && ObjNum == FEncryption.DictionaryObjNum) return {};
  if (IndObjEncKey.empty()) return {};
  // AES-256 uses the file key itself for every object.
  if (FEncryption.Algorithm == eaAES256) return IndObjEncKey;
  return ComputeObjectKey(IndObjEncKey, ObjNum, GenNum, FEncryptionStrength == esAES128Bit);
}

void TKPLStandardSecurity::DecryptValue(TPDFObject* Obj, const std::string& Key) {
  if (Key.empty()) return;
  // Warnings raised during the walk are tagged with this object's number.
  const TPDFWarnObjectScope warnObject(Obj != nullptr ? Obj->IndObjNum() : 0);
  DecryptValueAt(Obj, Key, 0);
}

// Strings and stream data are decrypted in place, while arrays, dictionaries and stream
// dictionaries recurse; past the depth limit a branch is left encrypted with a warning.
void TKPLStandardSecurity::DecryptValueAt(TPDFObject* Obj, const std::string& Key, int Depth) {
  if (!Obj) return;
  if (Depth > kpl_limits::kMaxDecryptNesting) {
    PDFWarn("values nested too deep: left encrypted");
    return;
  }
  auto decrypt = [&](std::string_view data) {
    if (FEncryption.Algorithm == eaRC4) return KPLRC4(Key, data);
    std::string plain = KPLAESDecryptPDF(Key, data);
    // AES data that is not whole blocks with valid padding gives nothing;
    // an empty text (the IV and one block of padding) gives nothing too.
    constexpr std::size_t kBlock = 16;
    // E.g. 20 bytes warns because they are not whole blocks, and 48 bytes with bad padding warns;
    // 32 bytes decrypting to empty stays silent.
    if (plain.empty() && !data.empty() && (data.size() % kBlock != 0 || data.size() > 2 * kBlock))
      PDFWarnLazy([&] {
        return "AES data of " + std::to_string(data.size()) +
               " bytes cannot be decrypted (length or padding): left empty";
      });
    return plain;
  };
  switch (Obj->Kind()) {
    case TPDFObjectKind::okString: {
      TPDFString* s = Obj->AsStringObj();
      s->SetTo(decrypt(s->AsString()));
      break;
    }
    case TPDFObjectKind::okArray:
      for (TPDFObject* item : Obj->AsArrayObj()->Items) DecryptValueAt(item, Key, Depth + 1);
      break;
    case TPDFObjectKind::okDictionary:
      for (const TPDFEntry& e : Obj->AsDictionaryObj()->Entries)
        DecryptValueAt(e.Value, Key, Depth + 1);
      break;
    case TPDFObjectKind::okStream: {
      TPDFStream* s = Obj->AsStreamObj();
      const std::string type = s->Dictionary() ? s->Dictionary()->DictType() : std::string();
      // Cross-reference streams are never encrypted, nor is the metadata
      // stream when the dictionary says EncryptMetadata false.
      const bool plain = type == "XRef" || (type == "Metadata" && !FEncryption.EncryptMetadata);
      if (!plain) s->SetStream(decrypt(s->Stream()));
      // The dictionary is walked even when the data stays plain.
      DecryptValueAt(s->Dictionary(), Key, Depth + 1);
      break;
    }
    default:
      break;
  }
}

namespace {

// Object numbers of the references inside a value (not followed).
void CollectRefs(TPDFObject* Obj, std::vector<std::int32_t>& Out, int Depth) {
  // Uses the same depth cap as DecryptValueAt; references are recorded here, not resolved.
  if (!Obj || Depth > kpl_limits::kMaxDecryptNesting) return;
  switch (Obj->Kind()) {
    case TPDFObjectKind::okIndRef:
      Out.push_back(Obj->AsIndRefObj()->ObjNum);
      break;
    case TPDFObjectKind::okArray:
      for (TPDFObject* item : Obj->AsArrayObj()->Items) CollectRefs(item, Out, Depth + 1);
      break;
    case TPDFObjectKind::okDictionary:
      for (const TPDFEntry& e : Obj->AsDictionaryObj()->Entries)
        CollectRefs(e.Value, Out, Depth + 1);
      break;
    case TPDFObjectKind::okStream:
      CollectRefs(Obj->AsStreamObj()->Dictionary(), Out, Depth + 1);
      break;
    default:
      break;
  }
}

}  // namespace

void TKPLStandardSecurity::DecryptReachable(std::int32_t ObjNum) {
  if (!OnGetObject || !CanDecrypt()) return;
  // Reference cycles (Parent links, Annots pointing back to the page) are
  // the rule, so every object is walked once; the visited set lives as long
  // as the password state, because a walk from any page reaches the whole
  // page tree and walking it again per page would be quadratic.
  std::vector<std::int32_t> pending{ObjNum};
  // A depth-first walk: each object number is looked up once through OnGetObject, and its
  // references are pushed onto the stack.
  while (!pending.empty()) {
    const std::int32_t n = pending.back();
    pending.pop_back();
    // The insert fails for numbers already seen, including those from earlier walks under the same
    // password state.
    if (!FReachVisited.insert(n).second) continue;
    CollectRefs(OnGetObject->IndObjLookup(n, 0), pending, 0);
  }
}

// Returns the handler to its initial state; with Extracted false, the next query re-reads the
// trailer.
void TKPLStandardSecurity::Reset() {
  FEncryption = TPDFEncryption{};
  FPassword.clear();
  FIsUserPassword = false;
  FIsOwnerPassword = false;
  IndObjEncKey.clear();
  EncryptionKey.clear();
  PermKey = 0;
  FPermissions.reset();
  FExtraPermissions.reset();
  FEncryptionStrength = esStd;
  OwnerKey.clear();
  UserKey.clear();
  FOwnerPassword.clear();
  FUserPassword.clear();
  FUserPasswordBlank = false;
  FOwnerPasswordBlank = false;
  MalformedPermKey = false;
  FExtracting = false;
  FKeyLength = 0;
  FReachVisited.clear();
}
