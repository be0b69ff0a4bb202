// Encrypted files loaded as documents: the password outcome, objects
// decrypted on first use (also inside object streams), whole-document
// decryption, and the encryption dictionary left as it is. Files from
// tools/make-encrypted-fixtures.sh (qpdf); user password "user", owner
// password "owner".
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "pages/CorvidPDFLibraryPageTree.h"
#include "reading/CorvidPDFLibraryDocument.h"

namespace {

// Takes the base name and appends ".pdf"; a file that cannot be opened yields an empty string.
std::string ReadEncrypted(const std::string& name) {
  std::ifstream in(std::string(GLEANER_TEST_DATA_DIR) + "/encryption/" + name + ".pdf",
                   std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string InfoTitle(TPDFDocument& doc) {
  TPDFObject* info = doc.Trailer()->FindValueByKeyName("Info");
  TPDFObject* title =
      info && info->IsDictionary() ? info->AsDictionaryObj()->FindValueByKeyName("Title") : nullptr;
  return title && title->IsString() ? title->AsStringObj()->AsString() : "<none>";
}

// Follows Root, Pages, the first Kid and Contents to the decoded data of the first content stream,
// giving "" at the first step that is missing or of the wrong kind.
std::string PageContent(TPDFDocument& doc) {
  TPDFObject* root = doc.Trailer()->FindValueByKeyName("Root");
  TPDFObject* pages = root ? root->AsDictionaryObj()->FindValueByKeyName("Pages") : nullptr;
  TPDFObject* kids = pages ? pages->AsDictionaryObj()->FindValueByKeyName("Kids") : nullptr;
  // Deref is needed because Kids holds references, not the page dictionaries themselves.
  TPDFObject* page = kids && kids->IsArray() ? kids->AsArrayObj()->GetItem(0)->Deref() : nullptr;
  TPDFObject* contents = page && page->IsDictionary()
                             ? page->AsDictionaryObj()->FindValueByKeyName("Contents")
                             : nullptr;
  // Page selection wraps a single content stream into an array of layers.
  if (contents && contents->IsArray()) {
    TPDFObject* first = contents->AsArrayObj()->GetItem(0);
    contents = first ? first->Deref() : nullptr;
  }
  return contents && contents->IsStream() ? contents->AsStreamObj()->GetDecodedStream() : "";
}

// user and owner are compared with FIsUserPassword and FIsOwnerPassword only after a successful
// load.
struct LoadCase {
  const char* file;
  const char16_t* password;
  int code;
  bool user, owner;  // password flags after a successful load
};

// The empty password opens every file that lacks a user password, with user rights only. "owner"
// gives the owner flag without the user flag. "Owner" with a capital fails, so the match is
// case-sensitive.
const LoadCase kLoads[] = {
    {"rc4-40", u"", kPDFLoadSuccess, true, false},
    {"rc4-40", u"owner", kPDFLoadSuccess, false, true},
    {"rc4-128", u"", kPDFLoadSuccess, true, false},
    {"rc4-128-v4", u"", kPDFLoadSuccess, true, false},
    {"aes-128", u"", kPDFLoadSuccess, true, false},
    {"aes-128", u"owner", kPDFLoadSuccess, false, true},
    {"aes-128-cleartext-metadata", u"", kPDFLoadSuccess, true, false},
    {"aes-128-objstm", u"", kPDFLoadSuccess, true, false},
    {"aes-256-r5", u"", kPDFLoadSuccess, true, false},
    {"aes-256-r6", u"", kPDFLoadSuccess, true, false},
    {"aes-256-r6", u"owner", kPDFLoadSuccess, false, true},
    {"aes-256-r6-both-empty", u"", kPDFLoadSuccess, true, false},
    {"rc4-40-user-password", u"", kPDFLoadPasswordFailed, false, false},
    {"rc4-40-user-password", u"user", kPDFLoadSuccess, true, false},
    {"rc4-40-user-password", u"owner", kPDFLoadSuccess, false, true},
    {"aes-128-user-password", u"", kPDFLoadPasswordFailed, false, false},
    {"aes-128-user-password", u"user", kPDFLoadSuccess, true, false},
    {"aes-128-user-password", u"owner", kPDFLoadSuccess, false, true},
    {"aes-256-r6-user-password", u"", kPDFLoadPasswordFailed, false, false},
    {"aes-256-r6-user-password", u"user", kPDFLoadSuccess, true, false},
    {"aes-256-r6-user-password", u"owner", kPDFLoadSuccess, false, true},
    {"aes-256-r6-user-password", u"Owner", kPDFLoadPasswordFailed, false, false},
};

TEST(EncryptedDocument, LoadsWithTheRightPasswordAndReadsDecrypted) {
  for (const LoadCase& c : kLoads) {
    // The trace shows the password's length rather than its text.
    SCOPED_TRACE(std::string(c.file) + " with password of length " +
                 std::to_string(std::u16string(c.password).size()));
    TPDFDocument doc(TPDFPageTree::Create);
    ASSERT_EQ(doc.LoadFromString(ReadEncrypted(c.file), c.password), c.code);
    if (c.code != kPDFLoadSuccess) {
      EXPECT_EQ(doc.PageCount(), 0);
      continue;
    }
    // Right after the load the state is still peEncrypted: objects are decrypted as they are read,
    // not all at once.
    EXPECT_EQ(doc.GetEncrypted(), peEncrypted);
    EXPECT_EQ(doc.Security().FIsUserPassword, c.user);
    EXPECT_EQ(doc.Security().FIsOwnerPassword, c.owner);
    // HasUserPassword must be true exactly for the files whose name contains "user-password".
    EXPECT_EQ(doc.HasUserPassword(),
              std::string(c.file).find("user-password") != std::string::npos);
    EXPECT_EQ(InfoTitle(doc), "Secret title");
    EXPECT_NE(PageContent(doc).find("(Hello encrypted world) Tj"), std::string::npos);
  }
}

// Without an /ID the whole document is expected to be decrypted during the load. The state becomes
// peDecrypted, /Encrypt leaves the trailer, an /ID array exists afterwards, and a later Decrypt()
// finds nothing to do.
TEST(EncryptedDocument, WithoutIDDecryptsWholeAtLoad) {
  TPDFDocument doc(TPDFPageTree::Create);
  ASSERT_EQ(doc.LoadFromString(ReadEncrypted("aes-256-r6-no-id"), u""), kPDFLoadSuccess);
  EXPECT_EQ(doc.GetEncrypted(), peDecrypted);
  EXPECT_EQ(doc.Trailer()->FindValueByKeyName("Encrypt", false), nullptr);
  TPDFObject* id = doc.Trailer()->FindValueByKeyName("ID");
  ASSERT_TRUE(id && id->IsArray());
  EXPECT_EQ(InfoTitle(doc), "Secret title");
  EXPECT_NE(PageContent(doc).find("Hello encrypted world"), std::string::npos);
  EXPECT_FALSE(doc.Decrypt());  // nothing left to decrypt
}

TEST(EncryptedDocument, DecryptWholeDocumentOnce) {
  // The second file keeps Info and the page objects in an object stream,
  // which is decrypted as a whole before its members are read.
  for (const char* file : {"rc4-128", "aes-128-objstm", "aes-256-r6"}) {
    SCOPED_TRACE(file);
    TPDFDocument doc(TPDFPageTree::Create);
    ASSERT_EQ(doc.LoadFromString(ReadEncrypted(file), u""), kPDFLoadSuccess);
    // Counted before Decrypt so that the test can require exactly one indirect object, the
    // encryption dictionary, to be removed.
    const std::int32_t count = doc.IndObjCount();
    ASSERT_TRUE(doc.Decrypt());
    EXPECT_EQ(doc.GetEncrypted(), peDecrypted);
    EXPECT_FALSE(doc.Security().CanDecrypt());
    // The encryption dictionary's object is gone; everything else reads
    // plain, and reading again does not decrypt a second time.
    EXPECT_EQ(doc.IndObjCount(), count - 1);
    EXPECT_EQ(InfoTitle(doc), "Secret title");
    // Read twice: decrypting the same string a second time would garble it, so two equal plain
    // results show that each object is decrypted only once.
    EXPECT_EQ(InfoTitle(doc), "Secret title");
    EXPECT_NE(PageContent(doc).find("Hello encrypted world"), std::string::npos);
    EXPECT_FALSE(doc.Decrypt());
  }
}

// An unencrypted file reports peDecrypted from the start, and Decrypt() returns false.
TEST(EncryptedDocument, DecryptRefusedWithoutMatchingPassword) {
  TPDFDocument plain(TPDFPageTree::Create);
  ASSERT_EQ(plain.LoadFromString(ReadEncrypted("plain"), u""), kPDFLoadSuccess);
  EXPECT_EQ(plain.GetEncrypted(), peDecrypted);
  EXPECT_FALSE(plain.Decrypt());
  EXPECT_EQ(InfoTitle(plain), "Secret title");
}

// After loading with the empty password, the /O and /U strings must still hold their stored bytes,
// since decrypting them like ordinary strings would change them.
TEST(EncryptedDocument, EncryptionDictionaryKeepsOAndU) {
  TPDFDocument doc(TPDFPageTree::Create);
  ASSERT_EQ(doc.LoadFromString(ReadEncrypted("rc4-128"), u""), kPDFLoadSuccess);
  TPDFObject* ref = doc.Trailer()->FindValueByKeyName("Encrypt", false);
  ASSERT_TRUE(ref && ref->IsIndRef());
  TPDFObject* dict = doc.FindObj(ref->AsIndRefObj()->ObjNum, 0)->GetObj();
  ASSERT_TRUE(dict && dict->IsDictionary());
  // qpdf --show-object of the encryption dictionary.
  const std::string o = "\x56\x6f\xa8\x73\xee\x33\xc7\x97\xcd\x3b\x90\x4f\xda\xdf\x81\x4a";
  EXPECT_EQ(dict->AsDictionaryObj()->StringValue("O").substr(0, 16), o);
  EXPECT_EQ(dict->AsDictionaryObj()->StringValue("U").substr(0, 4), "\x60\xcb\x14\xe8");
}

// Switching the stream filter to /Identity makes the security setup unsupported, which the load
// reports as kPDFLoadPasswordFailed.
TEST(EncryptedDocument, IdentityStreamFilterFailsWithPasswordCode) {
  std::string bytes = ReadEncrypted("aes-128");
  const std::size_t at = bytes.find("/StmF /StdCF");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 12, "/StmF /Identity");
  // Keep the object's length, so that the cross-reference offsets still hold.
  const std::size_t auth = bytes.find("/AuthEvent /DocOpen");
  ASSERT_NE(auth, std::string::npos);
  // "/StmF /Identity" (15 bytes) is 3 bytes longer than "/StmF /StdCF" (12), and cutting
  // "/AuthEvent /DocOpen" (19) to "/AuthEvent /DocO" (16) takes those 3 back.
  bytes.replace(auth, 19, "/AuthEvent /DocO");
  TPDFDocument doc(TPDFPageTree::Create);
  EXPECT_EQ(doc.LoadFromString(bytes, u""), kPDFLoadPasswordFailed);
}

}  // namespace
