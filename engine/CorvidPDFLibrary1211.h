// The engine facade: the one object through which the command line reaches
// the PDF engine.
//
// One TKestrelPDF is one library instance. It owns every document loaded
// through it (plus the blank document it starts with), remembers the
// selected document and page, hands out integer handles for documents, and
// reports the outcome of its last call through a numeric last-error code
// instead of raising failures. Every operation works on the selected
// document. Not thread-safe: one facade is used by one thread.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CorvidPDFLibraryExtractionOptions.h"
#include "reading/CorvidPDFLibraryDocument.h"

class TPDFFont;
class TPDFImage;

// Last-error codes of the facade.
inline constexpr int kKestrelErrorNotPDF = 401;            // missing, unreadable or not PDF
inline constexpr int kKestrelErrorPasswordRequired = 404;  // no password matched

// First integer handle; handle = kKestrelHandleBase + index in the handle table.
inline constexpr std::int32_t kKestrelHandleBase = 0x58000000;

// Product banner written into the information entries of the blank document.
inline constexpr const char* kKestrelProductBanner = "Gleaner PDF engine 1.0";

// How one page-text extraction sets up its text funnel: copied from the
// selected document, then adjusted for the extraction option.
struct TKestrelPDFFunnelSetup {
  int Origin = 0;
  double Scale = 1.0;
  TKPLExtractionOptions Options;
  bool SplitWords = false;    // one record per word (options 4 and 6)
  bool OutputWidths = false;  // records carry a width line (options 5 and 6)
};

class TKestrelPDF {
 public:
  // Creates the lists and one blank document, selects it and its page 1.
  TKestrelPDF();
  TKestrelPDF(const TKestrelPDF&) = delete;
  TKestrelPDF& operator=(const TKestrelPDF&) = delete;
  // Frees every document of this instance.
  ~TKestrelPDF();
  // Frees what the engine keeps for the whole process and what grows with
  // the documents read (the glyph names looked up, the collection tables).
  // A process that reads document after document calls it between two,
  // while no instance holds a document.
  static void ReleaseSharedTables();

  // Loads `fileName` (a path) with `password` (UTF-16). Returns 1 on success
  // (the new document is selected) or 0 with 401 (missing, unopenable or not
  // PDF) or 404 (password required) in the last-error code. Never throws.
  int LoadFromFile(const std::string& fileName, const std::u16string& password);
  // The same for the whole of an open stream.
  int LoadFromStream(std::istream& stream, const std::u16string& password);
  // The selected document's file bytes as loaded (empty without a loaded
  // file), and advice that a part of them will not be read again soon.
  std::string_view SourceFileBytes() const;
  void ReleaseSourceFileBytes(std::string_view part) const;

  // Returns the last-error code and resets it to 0.
  int LastErrorCode();

  int SelectDocument(std::int32_t handle);
  std::int32_t SelectedDocument();
  int DocumentCount();
  int PageCount();
  int SelectPage(int pageNumber);
  int SelectedPage();
  // Values outside 0..3 store 0. Always 1; leaves the last-error code alone.
  int SetOrigin(int origin);
  int CombineContentStreams();
  int EncryptionStatus();
  int SecurityInfo(int securityItem);
  int Decrypt();
  // Text of the selected page in the form `extractOptions` asks for (3 to 6
  // records, 7 text lines, 8 raw text); empty for values outside 0..8.
  std::u16string GetPageText(int extractOptions);

  // The funnel set-up for extraction option 3..8 on `doc`.
  static TKestrelPDFFunnelSetup FunnelSetupFor(const TPDFDocument& doc, int extractOptions);

  // The selected document (never null).
  TPDFDocument& SelDoc() { return *FSelDoc; }

 private:
  // Loads a document from file bytes and selects it; 1 or 0 as LoadFromFile.
  int LoadFromSourceBytes(std::unique_ptr<TPDFSourceBytes> source, const std::u16string& password);
  std::int32_t HandleOf(const void* object);
  TPDFDocument* DocumentOfHandle(std::int32_t handle) const;
  std::u16string RunPageTextExtraction(const TKestrelPDFFunnelSetup& setup, int extractOptions);

  std::vector<std::unique_ptr<TPDFDocument>> FDocs;  // owning
  TPDFDocument* FSelDoc = nullptr;                   // one of FDocs
  const TPDFImage* FSelImage = nullptr;              // first image of FSelDoc, or none
  const TPDFFont* FSelFont = nullptr;                // first font of FSelDoc, or none
  std::int32_t FLastErrorCode = 0;
  std::vector<const void*> FIntCasts;  // non-owning: handle table, never shrinks
  std::int32_t FDefaultDecodeMode = 2;
};
