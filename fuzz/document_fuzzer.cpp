// Whole-file fuzzing through loading, the page count and selecting every
// page with its extents and resources.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pages/CorvidPDFLibraryPageTree.h"
#include "reading/CorvidPDFLibraryDocument.h"

namespace {
// Pages selected at most per input: a /Count of billions must not turn one
// input into billions of lookups.
constexpr int kMaxPagesVisited = 2000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPDFDocument doc;
  if (doc.LoadFromString(std::string(reinterpret_cast<const char*>(data), size), u"") != 0)
    return 0;
  const int count = doc.PageCount();
  TPDFPageTree* tree = doc.PageTree();
  for (int page = 1; page <= count && page <= kMaxPagesVisited; ++page) {
    doc.SetPage(page);
    if (tree->ThisPage() == nullptr) continue;
    (void)tree->PageWidth();
    (void)tree->PageHeight();
    (void)tree->Resources();
    (void)tree->UserUnit();
  }
  doc.GetID();
  return 0;
}
