// TPDFStream::GetDecodedTextStream lives apart from the object store so that
// code using only the store does not pull in the stream filters.
#include "reading/CorvidPDFLibraryStructure.h"

std::u16string TPDFStream::GetDecodedTextStream() {
  return PDFTextStringToUnicode(GetDecodedStream());
}
