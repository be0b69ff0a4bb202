// Whole-road fuzzing through the library's own interface: load (decrypting
// with the empty password when the file allows it), then every page's text
// in the three forms callers use (records with fonts, records with
// positions, laid-out lines).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "CorvidPDFLibrary1211.h"

namespace {
// Pages whose text is extracted per input: a page tree that reuses its
// nodes can hold billions of pages in a few hundred bytes.
constexpr int kMaxPagesExtracted = 60;
constexpr int kTextOptions[] = {3, 4, 7};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TKestrelPDF pdf;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  if (pdf.LoadFromStream(in, u"") == 0) return 0;
  if (pdf.EncryptionStatus() != 0) (void)pdf.Decrypt();
  const int count = std::min(pdf.PageCount(), kMaxPagesExtracted);
  for (int page = 1; page <= count; ++page) {
    if (pdf.SelectPage(page) == 0) continue;
    for (const int option : kTextOptions) (void)pdf.GetPageText(option);
  }
  return 0;
}
