// The page tree of one loaded document: page count, finding page n, the
// selected page and its extents, resources and user unit.
//
// Borrows the document's object store and its root pages dictionary (both
// outlive the tree: the document owns them and frees the tree first). Owns
// nothing but its caches. Objects it adds to a broken tree (blank pages, a
// written MediaBox, an empty Resources dictionary) are created in the store,
// with the lifetime of the object they are written into.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fonts/CorvidPDFLibraryFontRasterizer.h"
#include "reading/CorvidPDFLibraryDocument.h"
#include "reading/CorvidPDFLibraryStructure.h"

class TPDFPageTree final : public TPDFPageTreeBase {
 public:
  // Without APages nothing is selected (Page() is 0). With it, page 1 is
  // selected.
  explicit TPDFPageTree(TPDFDictionary* APages = nullptr);

  // The factory a document builds its page tree with.
  static std::unique_ptr<TPDFPageTreeBase> Create(TPDFDictionary* APages);
  // The page tree of Doc; nullptr when it has none (or one of another kind).
  static TPDFPageTree* Of(const TPDFDocument& Doc);

  // The root's /Count (reference followed); 0 when missing, not a number or
  // negative. The tree is not walked to check it.
  std::int32_t PageCount() override;
  // Page PageNum (1-based) or nullptr; records the reference met last.
  TPDFDictionary* GetPage(std::int32_t PageNum);

  std::int32_t Page() const override { return FPage; }
  // Selects page n; numbers below 1 or above the count re-select the
  // current page.
  void SetPage(std::int32_t n) override;
  // The selected page's dictionary; nullptr after a failed selection.
  TPDFDictionary* ThisPage() const override { return FPageDict; }
  bool CanDraw() const { return FCanDraw; }

  double PageWidth();
  double PageHeight();
  // Never nullptr once a page is selected.
  TPDFDictionary* Resources();
  double UserUnit();

  TPDFDictionary* PagesDict() const { return FPagesDict; }
  TPDFStructure* Structure() const { return FStructure; }

  // --- page content layers ------------------------------------------------
  // Every /Contents stream of the selected page is one layer, in array
  // order; selection appends an empty stream marked /LC /iSKP (the engine's
  // editable layer) unless the last stream already is one.
  std::int32_t LayerCount() const { return static_cast<std::int32_t>(FPageContent.size()); }
  std::int32_t Layer() const { return FLayer; }
  // The decoded data of the current layer; empty without one.
  std::string ExtractContent();
  // Merges all layers into the first, wrapped in q ... Q; false when the
  // page's /Contents is not an array.
  bool CombineLayers() override;
  void ForgetPageObjects() override;
  // Set by the first combination, for the life of the tree: a combined page
  // keeps its single marked stream whatever its size.
  bool LayersCombined = false;
  // Accept any last stream as the editable layer, marked or not.
  bool FUseUnsafeLayers = false;
  // The font collection of the whole document, made on first use with
  // InstallFonts set; owned by the tree, so every font is analysed once per
  // document and its records are shared by all pages.
  TPDFFontCollection* FontCollection();

  std::int32_t PageObjNum = 0;
  std::int32_t PageGenNum = 0;
  double DefaultPageWidth = 612;
  double DefaultPageHeight = 792;

 private:
  // Walks the /Kids of Node; Counter counts the pages passed so far.
  TPDFDictionary* WalkKids(TPDFDictionary* Node, std::int32_t n, std::int64_t& Counter, int Depth,
                           std::unordered_set<const TPDFObject*>& Entered);
  void RecordPointer(TPDFIndRef* Ref, TPDFArray* Kids);
  TPDFDictionary* MakeBlankPage(TPDFDictionary* Parent);
  // Finds a MediaBox up the /Parent chain; computes and caches both extents.
  // A page without one anywhere gets the default written into it (the
  // extents of a page are fixed once asked for).
  void ComputeExtents();

  // Builds FPageContent for the selected page.
  void BuildLayers();
  // A new, empty, marked stream registered as an indirect object.
  TPDFStream* NewLayerStream();
  TPDFIndRef* RefTo(TPDFObject* Obj);
  std::vector<TPDFStream*> FPageContent;  // the layers; borrowed from the store
  // Each combined page and the stream its layers were combined into.
  std::unordered_map<const TPDFDictionary*, TPDFStream*> FCombinedPages;
  std::int32_t FLayer = 0;

  TPDFIndRef* FPagePointer = nullptr;
  TPDFArray* FPagePointerArray = nullptr;
  TPDFStructure* FStructure = nullptr;
  TPDFDictionary* FPagesDict = nullptr;
  std::int32_t FPage = 0;
  TPDFDictionary* FParentNode = nullptr;
  TPDFDictionary* FPageDict = nullptr;
  bool FCanDraw = false;
  double FPageWidth = 0;
  double FPageHeight = 0;
  double FUserUnit = 1.0;
  bool GotPageWidth = false;
  bool GotPageHeight = false;
  // Pages already found, by page number. A map rather than an array sized
  // to /Count, so a /Count of billions costs nothing until pages are
  // looked up; entries above the count are dropped when the count shrinks.
  std::unordered_map<std::int32_t, TPDFDictionary*> FKnownPages;
  // The /Kids entry (number of the node holding it, index) each intermediate
  // node, by object number, was first entered through; a node entered
  // through another entry is a reuse.
  std::unordered_map<std::int32_t, std::pair<std::int32_t, std::int32_t>> FNodeSlots;
  std::int32_t FKnownCount = 0;

  std::unique_ptr<TPDFFontCollection> FFontCollection;
};
