// The standard security handler on objects: reading the encryption
// dictionary, password checks and the resulting flags, per-object
// decryption, reachable-object walks and hostile dictionaries. The files are
// the qpdf-made fixtures of tests/data/encryption/ (see
// tools/make-encrypted-fixtures.sh); a small stand-in for the document's
// indirect objects decodes them, so these tests need only the object store.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "reading/CorvidPDFLibraryEncrypt.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

// Takes the base name and appends ".pdf"; an unreadable file gives an empty string.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(GLEANER_TEST_DATA_DIR) + "/encryption/" + name + ".pdf",
                   std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Inflates zlib data into a buffer of at most 64 KiB. Larger output, corrupt data or data that is
// not zlib all give an empty string, so garbage from a wrong key shows up as "".
std::string Inflate(std::string_view data) {
  std::string out(1 << 16, '\0');
  uLongf size = out.size();
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(data.data()), data.size()) != Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}

// Indirect objects of a small uncompressed-xref file, found by their
// headers, decoded on first use and then decrypted with the handler's object
// key while the handler can decrypt, as the document does.
class MiniDoc {
 public:
  // Scans for " obj" and walks back over two digit runs separated by one space to read "N G". For
  // "12 0 obj" at offset 0, " obj" is found at 4, g moves back to 3 and n to 0, giving object 12,
  // generation 0 and pos 8, just past " obj".
  explicit MiniDoc(std::string bytes) : FSource(std::move(bytes)) {
    // "N G obj" headers: two digit runs before each " obj".
    for (std::size_t at = FSource.find(" obj"); at != std::string::npos;
         at = FSource.find(" obj", at + 1)) {
      std::size_t g = at;
      while (g > 0 && isdigit(static_cast<unsigned char>(FSource[g - 1]))) --g;
      // g < 2 requires at least one byte for the number plus the space; " obj" without digits
      // directly before it, such as inside text, is skipped.
      if (g == at || g < 2 || FSource[g - 1] != ' ') continue;
      std::size_t n = g - 1;
      while (n > 0 && isdigit(static_cast<unsigned char>(FSource[n - 1]))) --n;
      if (n == g - 1) continue;
      // operator[] overwrites an earlier entry with the same number, so the last header in the
      // file wins.
      Entry& e = FEntries[std::stoi(FSource.substr(n, g - 1 - n))];
      e.gen = std::stoi(FSource.substr(g, at - g));
      e.pos = at + 4;
    }
    // Only the text after the last "trailer" keyword is decoded; without the keyword, FTrailer
    // stays null.
    const std::size_t t = FSource.rfind("trailer");
    if (t != std::string::npos) {
      FTrailer = FStore.Decode(std::string_view(FSource).substr(t + 7))->AsDictionaryObj();
    }
    // The store's resolver is attached after the trailer is decoded; dereferencing the trailer's
    // values later goes through GetObj.
    FStore.OnIndObjLookup = &FStoreLookup;
    Security.OnGetTrailer = [this] { return FTrailer; };
    // The handler's own fetches go through the counting resolver, which fills Lookups.
    Security.OnGetObject = &FCountedLookup;
  }
  MiniDoc(const MiniDoc&) = delete;
  MiniDoc& operator=(const MiniDoc&) = delete;

  // Decodes an object on first request and decrypts it once, only while the handler can decrypt.
  // An object fetched before a password is settled stays undecrypted and is decrypted on the first
  // fetch afterwards. An unknown number gives nullptr.
  TPDFObject* GetObj(std::int32_t n) {
    auto it = FEntries.find(n);
    if (it == FEntries.end()) return nullptr;
    Entry& e = it->second;
    if (!e.obj) Decode(n, e);
    if (e.obj && !e.decrypted && Security.CanDecrypt()) {
      // The flag is set before DecryptValue, so a fetch of this same object from inside
      // DecryptValue returns it without decrypting it a second time.
      e.decrypted = true;
      Security.DecryptValue(e.obj, Security.GetObjectKey(n, e.gen));
    }
    return e.obj;
  }

  std::string StringOf(std::int32_t n, const char* key) {
    TPDFObject* o = GetObj(n);
    TPDFObject* v =
        o && o->IsDictionary() ? o->AsDictionaryObj()->FindValueByKeyName(key) : nullptr;
    return v && v->IsString() ? v->AsStringObj()->AsString() : "<none>";
  }

  TPDFDictionary* Trailer() { return FTrailer; }
  TPDFStructure& Store() { return FStore; }

  TKPLStandardSecurity Security;
  // For each object number, how many times the security handler fetched that object.
  std::map<std::int32_t, int> Lookups;

 private:
  // The store's references resolve to the decoded, decrypted objects; the
  // security handler's lookups are counted as well.
  class Lookup : public TPDFObjectResolver {
   public:
    Lookup(MiniDoc& Doc, bool Counted) : FDoc(Doc), FCounted(Counted) {}
    TPDFObject* IndObjLookup(std::int32_t n, std::int32_t) override {
      if (FCounted) ++FDoc.Lookups[n];
      return FDoc.GetObj(n);
    }

   private:
    MiniDoc& FDoc;
    bool FCounted;
  };
  Lookup FStoreLookup{*this, false};
  Lookup FCountedLookup{*this, true};
  struct Entry {
    std::int32_t gen = 0;
    std::size_t pos = 0;
    TPDFObject* obj = nullptr;
    bool decrypted = false;
  };

  // Parses the value at pos and skips whitespace after it. If "stream" follows, the data starts
  // after one optional CR and then one optional LF, and its size is taken from a direct numeric
  // /Length; any other /Length gives size 0. The result is owned under the object's number and
  // generation.
  void Decode(std::int32_t n, Entry& e) {
    std::int64_t length = 0;
    TPDFObject* v = FStore.DecodeWithLength(FSource, length, static_cast<std::int64_t>(e.pos) + 1);
    std::size_t after = e.pos + static_cast<std::size_t>(length);
    while (after < FSource.size() && isspace(static_cast<unsigned char>(FSource[after]))) ++after;
    if (v->IsDictionary() && FSource.compare(after, 6, "stream") == 0) {
      std::size_t data = after + 6;
      if (FSource[data] == '\r') ++data;
      if (FSource[data] == '\n') ++data;
      TPDFObject* len = v->AsDictionaryObj()->FindValueByKeyName("Length");
      const std::size_t size = len && len->IsNumeric() ? len->AsNumericObj()->AsInteger() : 0;
      v = FStore.NewStreamWithDict(FSource.substr(data, size), v->AsDictionaryObj());
    }
    v->Own(n, e.gen);
    e.obj = v;
  }

  std::string FSource;
  TPDFStructure FStore;
  TPDFDictionary* FTrailer = nullptr;
  std::map<std::int32_t, Entry> FEntries;
};

// Object numbers in every fixture (qpdf renumbers the plain file's objects).
constexpr std::int32_t kInfoObj = 2;

// Gives the object number of a trailer entry that is an indirect reference, or -1 when the entry
// is absent or not a reference.
std::int32_t ObjNumOf(MiniDoc& doc, const char* key) {
  TPDFObject* v = doc.Trailer()->FindValueByKeyName(key, false);
  return v && v->IsIndRef() ? v->AsIndRefObj()->ObjNum : -1;
}

// The page's content stream, inflated.
std::string PageText(MiniDoc& doc) {
  TPDFObject* root = doc.Trailer()->FindValueByKeyName("Root");
  TPDFObject* pages = root->AsDictionaryObj()->FindValueByKeyName("Pages");
  TPDFObject* kids = pages->AsDictionaryObj()->FindValueByKeyName("Kids");
  TPDFObject* page = kids->AsArrayObj()->GetItem(0)->Deref();
  TPDFObject* contents = page->AsDictionaryObj()->FindValueByKeyName("Contents");
  return contents && contents->IsStream() ? Inflate(contents->AsStreamObj()->Stream()) : "";
}

// strength is the key length in bits and algorithm the number reported (1, 2 and 3 in the RC4,
// AES-128 and AES-256 rows). acroX is true only for the R6 fixture, and keyStrength is the enum
// the handler settles on.
struct FixtureCase {
  const char* file;
  std::int32_t strength;   // EncryptionStrength
  std::int32_t algorithm;  // EncryptionAlgorithm
  bool acroX;
  TPDFEncryptionStrength keyStrength;
};

const FixtureCase kEmptyUserPassword[] = {
    {"rc4-40", 40, 1, false, esStd},
    {"rc4-128", 128, 1, false, es128Bit},
    {"rc4-128-v4", 128, 1, false, es128Bit},
    {"aes-128", 128, 2, false, esAES128Bit},
    {"aes-128-cleartext-metadata", 128, 2, false, esAES128Bit},
    {"aes-256-r5", 256, 3, false, esAES256Bit},
    {"aes-256-r6", 256, 3, true, esAES256BitAcroX},
};

class EmptyUserPassword : public ::testing::TestWithParam<FixtureCase> {};

// Before a password is settled, the handler already reports peEncrypted but cannot decrypt.
// Settling "" grants user rights with every permission; HasUserPassword is false and
// HasOwnerPassword true.
TEST_P(EmptyUserPassword, OpensWithoutPasswordAndDecryptsStringsAndStreams) {
  const FixtureCase& c = GetParam();
  MiniDoc doc(ReadFixture(c.file));
  TKPLStandardSecurity& sec = doc.Security;
  EXPECT_EQ(sec.GetEncrypted(), peEncrypted);
  EXPECT_EQ(sec.EncryptionStrength(), c.strength);
  EXPECT_EQ(sec.EncryptionAlgorithm(), c.algorithm);
  EXPECT_EQ(sec.EncryptionAcroX(), c.acroX);
  EXPECT_EQ(sec.FEncryptionStrength, c.keyStrength);
  EXPECT_FALSE(sec.CanDecrypt());

  ASSERT_TRUE(sec.SettlePassword(u""));
  EXPECT_TRUE(sec.FIsUserPassword);
  EXPECT_FALSE(sec.FIsOwnerPassword);
  EXPECT_TRUE(sec.CanDecrypt());
  EXPECT_FALSE(sec.HasUserPassword());
  EXPECT_TRUE(sec.HasOwnerPassword());
  EXPECT_EQ(sec.PermissionsKey(), 0xFFFFFFFCu);
  EXPECT_TRUE(sec.FPermissions.all());
  EXPECT_FALSE(sec.MalformedPermKey);

  EXPECT_EQ(doc.StringOf(kInfoObj, "Title"), "Secret title");
  EXPECT_NE(PageText(doc).find("(Hello encrypted world) Tj"), std::string::npos);
}

TEST_P(EmptyUserPassword, OwnerPasswordOpensTooAndWrongPasswordFails) {
  const FixtureCase& c = GetParam();
  {
    MiniDoc doc(ReadFixture(c.file));
    // A successful try sets FPassword to the password given and the owner flag without the user
    // flag.
    ASSERT_TRUE(doc.Security.TryPassword(u"owner"));
    EXPECT_TRUE(doc.Security.FIsOwnerPassword);
    EXPECT_FALSE(doc.Security.FIsUserPassword);
    EXPECT_EQ(doc.Security.FPassword, u"owner");
    EXPECT_EQ(doc.StringOf(kInfoObj, "Title"), "Secret title");
  }
  {
    MiniDoc doc(ReadFixture(c.file));
    // A failed try leaves FPassword and IndObjEncKey empty and CanDecrypt false, so objects read
    // afterwards keep their ciphertext.
    EXPECT_FALSE(doc.Security.TryPassword(u"nope"));
    EXPECT_FALSE(doc.Security.CanDecrypt());
    EXPECT_TRUE(doc.Security.FPassword.empty());
    EXPECT_TRUE(doc.Security.IndObjEncKey.empty());
    EXPECT_NE(doc.StringOf(kInfoObj, "Title"), "Secret title");  // left encrypted
  }
}

// Every non-alphanumeric character becomes "_" because gtest parameter names allow only letters,
// digits and underscores; for example, "aes-128" becomes "aes_128".
INSTANTIATE_TEST_SUITE_P(Fixtures, EmptyUserPassword, ::testing::ValuesIn(kEmptyUserPassword),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           for (char& ch : n) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

TEST(UserPassword, NeedsTheUserOrTheOwnerPassword) {
  for (const char* file :
       {"rc4-40-user-password", "aes-128-user-password", "aes-256-r6-user-password"}) {
    SCOPED_TRACE(file);
    const std::string bytes = ReadFixture(file);
    {
      MiniDoc doc(bytes);
      // The empty password fails, and FUserPasswordBlank stays false.
      EXPECT_FALSE(doc.Security.SettlePassword(u""));
      EXPECT_FALSE(doc.Security.FUserPasswordBlank);
      EXPECT_TRUE(doc.Security.HasUserPassword());
    }
    struct {
      const char16_t* password;
      bool user, owner;
    } tries[] = {{u"user", true, false}, {u"owner", false, true}};
    for (const auto& t : tries) {
      MiniDoc doc(bytes);
      ASSERT_TRUE(doc.Security.SettlePassword(t.password));
      EXPECT_EQ(doc.Security.FIsUserPassword, t.user);
      EXPECT_EQ(doc.Security.FIsOwnerPassword, t.owner);
      EXPECT_EQ(doc.StringOf(kInfoObj, "Title"), "Secret title");
      EXPECT_NE(PageText(doc).find("Hello encrypted world"), std::string::npos);
    }
  }
}

TEST(AES256, EmptyPasswordIsNeverTheOwnerPassword) {
  // Both passwords empty: the owner check validates "", but opening with ""
  // gives user rights only.
  MiniDoc doc(ReadFixture("aes-256-r6-both-empty"));
  EXPECT_TRUE(doc.Security.CheckOwnerPassword(u""));
  ASSERT_TRUE(doc.Security.SettlePassword(u""));
  EXPECT_TRUE(doc.Security.FIsUserPassword);
  EXPECT_FALSE(doc.Security.FIsOwnerPassword);
  EXPECT_EQ(doc.StringOf(kInfoObj, "Title"), "Secret title");
}

// The empty password must settle even though the trailer has no /ID.
TEST(AES256, NoIDNeeded) {
  MiniDoc doc(ReadFixture("aes-256-r6-no-id"));
  ASSERT_EQ(doc.Trailer()->FindValueByKeyName("ID"), nullptr);
  ASSERT_TRUE(doc.Security.SettlePassword(u""));
  EXPECT_EQ(doc.StringOf(kInfoObj, "Title"), "Secret title");
}

// The file is read twice: once without a password, to capture the stored O and U bytes, and once
// after settling. The encryption dictionary's own object gets an empty key, so O and U come back
// unchanged and FEncryption.O matches them.
TEST(EncryptionDictionary, KeepsItsOAndUStrings) {
  const std::string bytes = ReadFixture("rc4-128");
  MiniDoc plain(bytes);  // nothing decrypted: the raw strings
  const std::int32_t n = ObjNumOf(plain, "Encrypt");
  ASSERT_GT(n, 0);
  const std::string o = plain.StringOf(n, "O"), u = plain.StringOf(n, "U");
  ASSERT_EQ(o.size(), 32u);

  MiniDoc doc(bytes);
  ASSERT_TRUE(doc.Security.SettlePassword(u""));
  EXPECT_EQ(doc.Security.FEncryption.DictionaryObjNum, n);
  EXPECT_EQ(doc.Security.GetObjectKey(n, 0), "");
  EXPECT_EQ(doc.StringOf(n, "O"), o);
  EXPECT_EQ(doc.StringOf(n, "U"), u);
  EXPECT_EQ(doc.Security.FEncryption.O, o);
}

// With EncryptMetadata false the metadata bytes are plain; the check accepts raw XMP containing
// "xpacket" or deflated data, which it inflates first.
TEST(EncryptMetadataFalse, MetadataStreamStaysPlain) {
  MiniDoc doc(ReadFixture("aes-128-cleartext-metadata"));
  ASSERT_TRUE(doc.Security.SettlePassword(u""));
  EXPECT_FALSE(doc.Security.FEncryption.EncryptMetadata);
  TPDFObject* root = doc.Trailer()->FindValueByKeyName("Root");
  TPDFObject* meta = root->AsDictionaryObj()->FindValueByKeyName("Metadata");
  ASSERT_TRUE(meta && meta->IsStream());
  const std::string data(meta->AsStreamObj()->Stream());
  const std::string text = data.find("xpacket") != std::string::npos ? data : Inflate(data);
  EXPECT_NE(text.find("Plain metadata"), std::string::npos);
}

// Without /Encrypt only the empty password checks out, no key exists, and both password flags stay
// false.
TEST(Unencrypted, OnlyTheEmptyPasswordMatches) {
  MiniDoc doc(ReadFixture("plain"));
  EXPECT_EQ(doc.Security.GetEncrypted(), peDecrypted);
  EXPECT_EQ(doc.Security.EncryptionAlgorithm(), 0);
  EXPECT_TRUE(doc.Security.CheckUserPassword(u""));
  EXPECT_TRUE(doc.Security.CheckOwnerPassword(u""));
  EXPECT_FALSE(doc.Security.CheckUserPassword(u"x"));
  EXPECT_TRUE(doc.Security.SettlePassword(u""));
  EXPECT_FALSE(doc.Security.CanDecrypt());
  EXPECT_FALSE(doc.Security.HasUserPassword());
  EXPECT_FALSE(doc.Security.HasOwnerPassword());
  EXPECT_EQ(doc.Security.GetObjectKey(kInfoObj, 0), "");
}

// No length fix is needed here, because MiniDoc finds objects by scanning their headers rather
// than through xref offsets. /Identity makes the dictionary unsupported, and every password check
// fails.
TEST(UnsupportedSecurity, IdentityStreamFilterIsUnknownEncryption) {
  std::string bytes = ReadFixture("aes-128");
  const std::size_t at = bytes.find("/StmF /StdCF");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 12, "/StmF /Identity");
  MiniDoc doc(bytes);
  EXPECT_EQ(doc.Security.GetEncrypted(), peUnknownEncryption);
  EXPECT_EQ(doc.Security.EncryptionAlgorithm(), 0);
  EXPECT_FALSE(doc.Security.CheckUserPassword(u""));
  EXPECT_FALSE(doc.Security.CheckOwnerPassword(u"owner"));
  EXPECT_FALSE(doc.Security.SettlePassword(u""));
  EXPECT_FALSE(doc.Security.CanDecrypt());
}

// Encryption dictionaries built in memory: readings of the table of
// versions, and hostile values that must neither crash nor decrypt.
struct DictCase {
  const char* name;
  const char* dict;
  std::int32_t v;  // V kept (0: unsupported)
  std::int32_t length;
  TPDFEncryptionAlgorithm algorithm;
};

// R2 ignores /Length (40). V1 R3 and V2 take it in bits, defaulting to 40, with no range check, so
// 0 and 1000 are kept. A crypt filter's /Length is in bytes (125 gives 1000, -2 gives -16), and
// AESV2 defaults to 128. V5 gives 256 with /Length 32 and 128 without it. Foreign handlers, V3, V4
// with R5, other filter names, a non-dictionary CF, V5 with AESV2, and V as a name are rejected.
const DictCase kDicts[] = {
    {"V1 R2 ignores Length", "/Filter /Standard /V 1 /R 2 /Length 128", 1, 40, eaRC4},
    {"V1 R3 keeps Length", "/Filter /Standard /V 1 /R 3 /Length 56", 1, 56, eaRC4},
    {"V2 without Length", "/Filter /Standard /V 2 /R 3", 2, 40, eaRC4},
    {"V2 Length 0", "/Filter /Standard /V 2 /R 3 /Length 0", 2, 0, eaRC4},
    {"V2 Length 1000", "/Filter /Standard /V 2 /R 3 /Length 1000", 2, 1000, eaRC4},
    {"V4 AESV2 without Length",
     "/Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV2 >> >>", 4,
     128, eaAES128},
    {"V4 AESV2 Length 0",
     "/Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF "
     "/CF << /StdCF << /CFM /AESV2 /Length 0 >> >>",
     4, 0, eaAES128},
    {"V4 AESV2 Length 1000 bits",
     "/Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF "
     "/CF << /StdCF << /CFM /AESV2 /Length 125 >> >>",
     4, 1000, eaAES128},
    {"V4 AESV2 negative Length",
     "/Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF "
     "/CF << /StdCF << /CFM /AESV2 /Length -2 >> >>",
     4, -16, eaAES128},
    {"V4 V2 without Length",
     "/Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /V2 >> >>", 4, 40,
     eaRC4},
    {"V5 R5 short strings",
     "/Filter /Standard /V 5 /R 5 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV3 >> >> "
     "/U <0102> /O <> /UE <01> /OE <> /Perms <0102030405>",
     5, 128, eaAES256},
    {"V5 R6 without strings",
     "/Filter /Standard /V 5 /R 6 /StrF /StdCF /StmF /StdCF "
     "/CF << /StdCF << /CFM /AESV3 /Length 32 >> >>",
     5, 256, eaAES256},
    {"other handler", "/Filter /Other /V 2 /R 3", 0, 0, eaRC4},
    {"V3", "/Filter /Standard /V 3 /R 3", 0, 0, eaRC4},
    {"V4 with R5", "/Filter /Standard /V 4 /R 5 /StrF /StdCF /StmF /StdCF", 0, 0, eaRC4},
    {"V4 custom filter name",
     "/Filter /Standard /V 4 /R 4 /StrF /MyCF /StmF /MyCF /CF << /MyCF << /CFM /AESV2 >> >>", 0, 0,
     eaRC4},
    {"V4 CF not a dictionary", "/Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF 5", 0, 0,
     eaRC4},
    {"V5 with AESV2",
     "/Filter /Standard /V 5 /R 6 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /AESV2 >> >>", 0,
     0, eaRC4},
    {"V as a name", "/Filter /Standard /V /Two /R 3", 0, 0, eaRC4},
};

// Each dictionary sits in a trailer with /P -4 and a two-byte /ID. No password settles, and
// decryption forced with a 7-byte and a 32-byte key on nested strings must simply return.
TEST(EncryptionDictionary, TableOfVersionsAndHostileValues) {
  for (const DictCase& c : kDicts) {
    SCOPED_TRACE(c.name);
    TPDFStructure store;
    TPDFDictionary* trailer =
        store.Decode(std::string("<< /Encrypt << ") + c.dict + " /P -4 >> /ID [<0011> <0011>] >>")
            ->AsDictionaryObj();
    ASSERT_NE(trailer, nullptr);
    TKPLStandardSecurity sec;
    sec.OnGetTrailer = [&] { return trailer; };
    EXPECT_EQ(sec.GetEncrypted(), c.v ? peEncrypted : peUnknownEncryption);
    EXPECT_EQ(sec.FEncryption.V, c.v);
    if (c.v) {
      EXPECT_EQ(sec.FEncryption.Length, c.length);
      EXPECT_EQ(sec.FEncryption.Algorithm, c.algorithm);
    }
    // None of these has a password that matches; trying must be harmless,
    // and so is decrypting with a key forced in (a garbage key).
    EXPECT_FALSE(sec.SettlePassword(u""));
    EXPECT_FALSE(sec.SettlePassword(u"owner"));
    EXPECT_EQ(sec.GetObjectKey(3, 0), "");
    TPDFObject* value = store.Decode("<< /S (abc) /A [ (0123456789abcdefXYZ) <00> ] >>");
    sec.DecryptValue(value, std::string(7, 'k'));
    sec.DecryptValue(value, std::string(32, 'k'));
  }
}

// PermissionsKey is /P as an unsigned 32-bit value, so -4 and 4294967292 both give 0xFFFFFFFC. 20
// is flagged malformed yet still grants print and copy from its values 4 and 16. A name gives key
// 0.
TEST(EncryptionDictionary, PermissionsFromP) {
  struct Case {
    const char* p;
    std::uint32_t key;
    bool print, copy, change, notes, fill, access, assemble, full, malformed;
  } cases[] = {
      {"-4", 0xFFFFFFFC, true, true, true, true, true, true, true, true, false},
      {"4294967292", 0xFFFFFFFC, true, true, true, true, true, true, true, true, false},
      {"-3904", 0xFFFFF0C0, false, false, false, false, false, false, false, false, false},
      {"-1852", 0xFFFFF8C4, true, false, false, false, false, false, false, true, false},
      {"20", 20, true, true, false, false, false, false, false, false, true},
      {"/Name", 0, false, false, false, false, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    TPDFStructure store;
    TPDFDictionary* trailer =
        store
            .Decode(std::string("<< /Encrypt << /Filter /Standard /V 2 /R 3 /Length 128 /P ") +
                    c.p + " >> >>")
            ->AsDictionaryObj();
    TKPLStandardSecurity sec;
    sec.OnGetTrailer = [&] { return trailer; };
    // Called only so that the handler reads the dictionary; its result is not checked.
    sec.GetEncrypted();
    EXPECT_EQ(sec.PermissionsKey(), c.key);
    EXPECT_EQ(sec.FPermissions.test(ppCanPrint), c.print);
    EXPECT_EQ(sec.FPermissions.test(ppCanCopy), c.copy);
    EXPECT_EQ(sec.FPermissions.test(ppCanChange), c.change);
    EXPECT_EQ(sec.FPermissions.test(ppCanAddNotes), c.notes);
    EXPECT_EQ(sec.FExtraPermissions.test(ppCanFillFields), c.fill);
    EXPECT_EQ(sec.FExtraPermissions.test(ppCanCopyAccess), c.access);
    EXPECT_EQ(sec.FExtraPermissions.test(ppCanAssemble), c.assemble);
    EXPECT_EQ(sec.FExtraPermissions.test(ppCanPrintFull), c.full);
    EXPECT_EQ(sec.MalformedPermKey, c.malformed);
  }
}

// A key of sixteen 0x55 bytes replaces the settled one, so the title decrypts to "" and the page
// data no longer inflates.
TEST(Decryption, WrongKeyGivesGarbageOrEmptyNeverACrash) {
  MiniDoc doc(ReadFixture("aes-128"));
  ASSERT_TRUE(doc.Security.SettlePassword(u""));
  doc.Security.IndObjEncKey = std::string(16, '\x55');  // a wrong file key
  EXPECT_EQ(doc.StringOf(kInfoObj, "Title"), "");       // padding does not check out
  EXPECT_EQ(PageText(doc), "");
}

// DecryptReachable fetches nothing before a password is settled. After settling, it fetches each
// of six objects exactly once, even though the Page's /Parent leads back to Pages. A second walk
// from the same root fetches none.
TEST(Reachable, EveryObjectVisitedOnceThroughCycles) {
  MiniDoc doc(ReadFixture("rc4-40"));
  const std::int32_t root = ObjNumOf(doc, "Root");
  doc.Security.DecryptReachable(root);  // cannot decrypt yet: nothing happens
  EXPECT_TRUE(doc.Lookups.empty());

  ASSERT_TRUE(doc.Security.SettlePassword(u""));
  doc.Security.DecryptReachable(root);
  // Catalog, Pages, Page (whose Parent points back), content, font, metadata.
  EXPECT_EQ(doc.Lookups.size(), 6u);
  for (const auto& [num, count] : doc.Lookups) EXPECT_EQ(count, 1) << num;
  doc.Security.DecryptReachable(root);  // already walked
  for (const auto& [num, count] : doc.Lookups) EXPECT_EQ(count, 1) << num;
  EXPECT_NE(PageText(doc).find("Hello encrypted world"), std::string::npos);
}

}  // namespace
