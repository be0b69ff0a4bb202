/*
 * Sets up a document whose store resolves references through it. Merging content needs a page tree
 * and a selected page, and info entries live in a map where a missing key reads as empty.
 */
#include "reading/CorvidPDFLibraryDocument.h"

TPDFDocument::TPDFDocument(int decodeMode, TPDFPageTreeFactory MakePageTree)
    : FMakePageTree(MakePageTree), FDecodeMode(decodeMode) {
  // Every reference of the store resolves through the document's objects.
  FStructure.OnIndObjLookup = this;
}

TPDFDocument::~TPDFDocument() = default;

bool TPDFDocument::CombineContentStreams() {
  return FPageTree && FPageTree->ThisPage() && FPageTree->CombineLayers();
}

void TPDFDocument::SetInfoEntry(const std::string& key, const std::string& value) {
  FInfo[key] = value;
}

std::string TPDFDocument::InfoEntry(const std::string& key) const {
  auto it = FInfo.find(key);
  return it == FInfo.end() ? std::string() : it->second;
}
