#include "cli/GleanerExtractionRun.h"

#include <stdexcept>

#include "CorvidPDFLibrary1211.h"
#include "cli/GleanerCodes.h"

std::optional<int> GleanerRunExtraction(const TFolioSettings& folio, TGleanerPlatform& platform) {
  (void)platform;
  // Check load: a document the run cannot handle ends it with its code.
  {
    TKestrelPDF pdf;
    const int loaded = pdf.LoadFromFile(folio.Settings.FileName, u"");
    const int error = pdf.LastErrorCode();
    if (error == kKestrelErrorNotPDF) return kCodeNotPDF;
    if (error == kKestrelErrorPasswordRequired) return kCodePassword;
    if (loaded < 1) return kCodeNotPDF;
    if (pdf.PageCount() == 0) return kCodeNoPagesText;
    if (pdf.SecurityInfo(1) == 3) return kCodePassword;
    if (pdf.EncryptionStatus() > 0) pdf.Decrypt();
  }
  // The raw-file probes, the extraction load, the page walk and the output
  // step continue here once the engine can extract text.
  throw std::runtime_error("text extraction is not available in this build");
}
