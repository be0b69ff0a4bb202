// Whole-file fuzzing through loading, the page count, selecting every page
// with its extents and resources, and extracting the text of the first pages
// as records (option 3) and laid-out lines (option 7).
#include <cstddef>
#include <cstdint>
#include <string>

#include "content/CorvidPDFLibraryRenderer.h"
#include "pages/CorvidPDFLibraryPageTree.h"
#include "reading/CorvidPDFLibraryDocument.h"
#include "text/CorvidPDFLibraryTextFunnel.h"

namespace {
// Pages selected at most per input: a /Count of billions must not turn one
// input into billions of lookups.
constexpr int kMaxPagesVisited = 2000;
// Pages whose text is extracted per input, in both modes.
constexpr int kMaxPagesExtracted = 20;

void ExtractText(TPDFDocument& doc, bool lines) {
  TPDFPageTree* tree = TPDFPageTree::Of(doc);
  TPDFTextFunnel funnel;
  funnel.SetPageWidth(tree->PageWidth());
  funnel.SetPageHeight(tree->PageHeight());
  if (lines) {
    funnel.SetIgnoreFont(true);
    funnel.SetIgnoreColor(true);
    funnel.SetIgnoreBlocks(true);
    funnel.SetIgnoreDescenders(true);
  }
  ExtractPageText(*tree, funnel);
  if (lines) {
    funnel.SetTokenAdjacency();
    (void)funnel.CreateTextLines();
  } else {
    (void)funnel.GetCSV();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPDFDocument doc(TPDFPageTree::Create);
  if (doc.LoadFromString(std::string(reinterpret_cast<const char*>(data), size), u"") != 0)
    return 0;
  const int count = doc.PageCount();
  TPDFPageTree* tree = TPDFPageTree::Of(doc);
  for (int page = 1; page <= count && page <= kMaxPagesVisited; ++page) {
    doc.SetPage(page);
    if (tree->ThisPage() == nullptr) continue;
    (void)tree->PageWidth();
    (void)tree->PageHeight();
    (void)tree->Resources();
    (void)tree->UserUnit();
  }
  for (int page = 1; page <= count && page <= kMaxPagesExtracted; ++page) {
    doc.SetPage(page);
    if (tree->ThisPage() == nullptr) continue;
    doc.CombineContentStreams();
    doc.SetPage(page);
    ExtractText(doc, false);
    ExtractText(doc, true);
  }
  doc.GetID();
  return 0;
}
