// Whole-file loading up to the object index: the startxref search, every
// cross-reference section, the table handlers and the indirect-object
// index, then the decoding of every indirect object (object streams
// included).
#include <cstddef>
#include <cstdint>
#include <string>

#include "pages/CorvidPDFLibraryPageTree.h"
#include "reading/CorvidPDFLibraryDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPDFDocument doc(TPDFPageTree::Create);
  doc.SetSource(std::string(reinterpret_cast<const char*>(data), size));
  doc.ReadCrossReferences();
  for (std::int32_t i = 0; i < doc.IndObjCount(); ++i) {
    TPDFIndObj* o = doc.IndObj(i);
    TPDFObject* value = o->GetObj();
    if (value != nullptr) value->Output();
    o->Source();
  }
  if (doc.Trailer() != nullptr) doc.Trailer()->FindValueByKeyName("Root", true);
  return 0;
}
