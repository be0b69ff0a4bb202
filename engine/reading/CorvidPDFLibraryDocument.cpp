#include "reading/CorvidPDFLibraryDocument.h"

TPDFDocument::TPDFDocument(int decodeMode) : FDecodeMode(decodeMode) {
  // Every reference of the store resolves through the document's objects.
  FStructure.OnIndObjLookup = [this](TPDFObject* Sender, std::int32_t ObjNum, std::int32_t GenNum,
                                     TPDFObject*& Obj) {
    IndObjLookup(Sender, ObjNum, GenNum, Obj);
  };
}

TPDFDocument::~TPDFDocument() = default;

int TPDFDocument::LoadFromString(const std::string& source, const std::u16string& password) {
  (void)source;
  (void)password;
  // No reader is wired in yet: nothing can be read as PDF.
  return kPDFLoadNotPDF;
}

int TPDFDocument::PageCount() const { return 0; }

void TPDFDocument::SetPage(int pageNumber) {
  if (pageNumber >= 1 && pageNumber <= PageCount()) FPage = pageNumber;
}

bool TPDFDocument::CombineContentStreams() { return false; }

TPDFEncrypted TPDFDocument::GetEncrypted() const { return peDecrypted; }

bool TPDFDocument::HasUserPassword() const { return false; }

bool TPDFDocument::Decrypt() { return false; }

void TPDFDocument::SetInfoEntry(const std::string& key, const std::string& value) {
  FInfo[key] = value;
}

std::string TPDFDocument::InfoEntry(const std::string& key) const {
  auto it = FInfo.find(key);
  return it == FInfo.end() ? std::string() : it->second;
}
