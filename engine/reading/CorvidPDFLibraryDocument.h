// One PDF document of the engine: its source bytes, its load outcome, its
// page selection, its encryption state and the per-document settings the
// facade reads (decode mode, origin, scale, text-extraction options).
//
// Owned by the facade (TKestrelPDF keeps every document in an owning list).
// Owns its information entries; borrows nothing.
//
// Loading is what fills a document: until the file reader fills it in, a
// load reports "not readable as PDF" and the document has no pages.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "CorvidPDFLibraryExtractionOptions.h"
#include "reading/CorvidPDFLibraryEncrypt.h"

// Outcomes of a load.
inline constexpr int kPDFLoadSuccess = 0;
inline constexpr int kPDFLoadPasswordFailed = 1;  // encrypted, and no password matched
inline constexpr int kPDFLoadNotPDF = 2;          // anything else failed (empty input included)

class TPDFDocument {
 public:
  explicit TPDFDocument(int decodeMode = 2);
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;
  ~TPDFDocument();

  // Loads the document from the whole file held in `source` (bytes),
  // trying `password` (UTF-16) as user and owner password. Returns
  // kPDFLoadSuccess, kPDFLoadPasswordFailed or kPDFLoadNotPDF; never throws.
  int LoadFromString(const std::string& source, const std::u16string& password);

  // Decode mode given to the document's indirect objects (1, 2 or 3).
  int DecodeMode() const { return FDecodeMode; }

  // Coordinate origin for written coordinates: 0 bottom left, 1 top left,
  // 2 top right, 3 bottom right. Scale factor applied when coordinates are
  // written. Both are read by page text.
  int Origin = 0;
  double Scale = 1.0;

  // Options copied into the text funnel of every extraction.
  TKPLExtractionOptions TextExtractOptions;

  // Path of the file the document was loaded from (set by the facade).
  std::string SourceFileName;

  // Number of pages; 0 when no page tree was found.
  int PageCount() const;
  // The selected page (0 = none) and page selection: a number outside
  // 1..PageCount leaves the selection as it was.
  int Page() const { return FPage; }
  void SetPage(int pageNumber);
  // Merges the selected page's content streams into one; true when a merge
  // happened.
  bool CombineContentStreams();

  // Encryption state, whether the user password is not blank, and whole-
  // document decryption (false when nothing can be decrypted).
  TPDFEncrypted GetEncrypted() const;
  bool HasUserPassword() const;
  bool Decrypt();

  // Document information entries (Producer, Creator, CreationDate, ...), as
  // PDF byte strings.
  void SetInfoEntry(const std::string& key, const std::string& value);
  std::string InfoEntry(const std::string& key) const;

 private:
  int FDecodeMode;
  int FPage = 0;
  std::map<std::string, std::string> FInfo;
};
