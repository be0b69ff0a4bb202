#include "reading/CorvidPDFLibraryDocument.h"

#include "pages/CorvidPDFLibraryPageTree.h"

TPDFDocument::TPDFDocument(int decodeMode) : FDecodeMode(decodeMode) {
  // Every reference of the store resolves through the document's objects.
  FStructure.OnIndObjLookup = [this](TPDFObject* Sender, std::int32_t ObjNum,
                                     std::int32_t GenNum, TPDFObject*& Obj) {
    IndObjLookup(Sender, ObjNum, GenNum, Obj);
  };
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
