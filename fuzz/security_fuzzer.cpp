// The standard security handler on hostile input, two ways:
//  - input starting with "%PDF": a whole file, loaded with the empty, the
//    user and the owner password of the fixtures; every object is read (and
//    so decrypted) and the whole document is decrypted;
//  - anything else: the text before the first "\n%%\n" is an encryption
//    dictionary in a trailer with a fixed ID, the rest a value; the
//    passwords are tried, and the value decrypted with the object key and
//    with a key of input-chosen length (garbage keys, odd AES key lengths).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pages/CorvidPDFLibraryPageTree.h"
#include "reading/CorvidPDFLibraryDocument.h"
#include "reading/CorvidPDFLibraryEncrypt.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

const char16_t* const kPasswords[] = {u"", u"user", u"owner"};

void WholeFile(const std::string& input) {
  for (const char16_t* password : kPasswords) {
    TPDFDocument doc(TPDFPageTree::Create);
    if (doc.LoadFromString(input, password) != kPDFLoadSuccess) continue;
    for (std::int32_t i = 0; i < doc.IndObjCount(); ++i) doc.IndObj(i)->GetObj();
    doc.Decrypt();
  }
}

void Dictionary(std::string_view input) {
  const std::size_t split = input.find("\n%%\n");
  const std::string_view dict = input.substr(0, split);
  const std::string_view value =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 4);
  TPDFStructure store;
  TPDFObject* trailer = store.Decode("<< /ID [<00112233445566778899aabbccddeeff> <00>] /Encrypt " +
                                     std::string(dict) + " >>");
  TKPLStandardSecurity sec;
  sec.OnGetTrailer = [&] { return trailer->AsDictionaryObj(); };
  for (const char16_t* password : kPasswords) {
    sec.SettlePassword(password);
    sec.EncryptionStrength();
    sec.EncryptionAlgorithm();
    TPDFObject* v = store.Decode(value);
    sec.DecryptValue(v, sec.GetObjectKey(7, 0));
    const std::size_t keyLength = value.empty() ? 0 : static_cast<unsigned char>(value[0]) % 40;
    sec.DecryptValue(store.Decode(value), std::string(value.substr(0, keyLength)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (input.rfind("%PDF", 0) == 0) {
    WholeFile(input);
  } else {
    Dictionary(input);
  }
  return 0;
}
