#include "CorvidPDFLibrary1211.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "CorvidPDFLibraryDiagnostics.h"
#include "CorvidPDFLibraryMemory.h"
#include "content/CorvidPDFLibraryRenderer.h"
#include "fonts/CorvidPDFLibraryCIDFont.h"
#include "pages/CorvidPDFLibraryPageTree.h"
#include "text/CorvidPDFLibraryTextFunnel.h"

namespace {

// A PDF date string of the current local time: D:YYYYMMDDHHmmSS+HH'mm'.
std::string PDFDateNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d%H%M%S", &local);
  long offset = local.tm_gmtoff / 60;
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  const int hours = static_cast<int>(offset / 60 % 24);
  const int minutes = static_cast<int>(offset % 60);
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02d'%02d'", sign, hours, minutes);
  return std::string("D:") + date + zone;
}

// Only regular files count: reading a device or a pipe whole could block or
// never end.
bool RegularFileExists(const std::string& fileName) {
  struct stat st {};
  return ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

TKestrelPDF::TKestrelPDF() {
  FDefaultDecodeMode = 2;
  // No COM or other per-thread initialisation is needed on this platform.
  auto blank = std::make_unique<TPDFDocument>(FDefaultDecodeMode, TPDFPageTree::Create);
  blank->SetInfoEntry("Producer", kKestrelProductBanner);
  blank->SetInfoEntry("Creator", kKestrelProductBanner);
  const std::string now = PDFDateNow();
  blank->SetInfoEntry("CreationDate", now);
  blank->SetInfoEntry("ModDate", now);
  FSelDoc = blank.get();
  FDocs.push_back(std::move(blank));
  SelectDocument(HandleOf(FSelDoc));
  FSelDoc->SetPage(1);
  FLastErrorCode = 0;
}

TKestrelPDF::~TKestrelPDF() = default;

void TKestrelPDF::ReleaseSharedTables() {
  ForgetGlyphNames();
  ReleaseCodePageMaps();
}

std::int32_t TKestrelPDF::HandleOf(const void* object) {
  if (object == nullptr) return 0;
  for (std::size_t i = 0; i < FIntCasts.size(); ++i) {
    if (FIntCasts[i] == object) return kKestrelHandleBase + static_cast<std::int32_t>(i);
  }
  FIntCasts.push_back(object);
  return kKestrelHandleBase + static_cast<std::int32_t>(FIntCasts.size() - 1);
}

TPDFDocument* TKestrelPDF::DocumentOfHandle(std::int32_t handle) const {
  if (handle < kKestrelHandleBase) return nullptr;
  const auto index = static_cast<std::size_t>(handle - kKestrelHandleBase);
  if (index >= FIntCasts.size()) return nullptr;
  for (const auto& doc : FDocs) {
    if (doc.get() == FIntCasts[index]) return doc.get();
  }
  return nullptr;
}

namespace {

// The whole stream from its current position. A stream that knows its size
// is read in one call straight into the result; any other in large blocks.
std::string ReadWholeStream(std::istream& stream) {
  std::string bytes;
  const std::istream::pos_type start = stream.tellg();
  if (start != std::istream::pos_type(-1) && stream.seekg(0, std::ios::end)) {
    const std::istream::pos_type end = stream.tellg();
    stream.seekg(start);
    if (end != std::istream::pos_type(-1) && end >= start) {
      const auto size = static_cast<std::size_t>(end - start);
      bytes.reserve(size);
      // Filling a 40 MB file's buffer page by page costs several times the
      // read itself.
      kpl_memory::AdviseHugePages(bytes.data(), size);
      bytes.resize(size);
      stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<std::size_t>(stream.gcount()));
      if (!stream.eof()) return bytes;
    }
  }
  stream.clear();
  char block[1 << 16];
  while (stream.read(block, sizeof block) || stream.gcount() > 0)
    bytes.append(block, static_cast<std::size_t>(stream.gcount()));
  return bytes;
}

// Files smaller than this keep their pages once touched. The raw-file probes
// read such a file whole before extraction starts, so its pages are all in
// memory then anyway; giving them back before every page only cost a system
// call and the faults that read them in again (a fifth of the time of a
// short manual).
constexpr std::size_t kMinReleasedFileBytes = std::size_t{1} << 20;

// A file mapped read-only and private. Its pages are read in when first
// touched and count towards the process's memory only while resident: a
// document's streams are decoded once each, and the pages under them are
// given back after (Release), so the whole file is never in memory at once.
// Pages given back are read again from the file when touched again.
class TMappedFileBytes : public TPDFSourceBytes {
 public:
  // nullptr when the file cannot be mapped (empty, not a regular file, or
  // the mapping fails); the caller then reads it.
  static std::unique_ptr<TMappedFileBytes> Map(const std::string& fileName) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::unique_ptr<TMappedFileBytes> mapped;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      const auto size = static_cast<std::size_t>(st.st_size);
      void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (data != MAP_FAILED) mapped.reset(new TMappedFileBytes(static_cast<char*>(data), size));
    }
    ::close(fd);
    return mapped;
  }
  ~TMappedFileBytes() override { ::munmap(FData, FSize); }
  TMappedFileBytes(const TMappedFileBytes&) = delete;
  TMappedFileBytes& operator=(const TMappedFileBytes&) = delete;

  std::string_view Bytes() const override { return {FData, FSize}; }
  void Release(std::string_view Part) const override {
    if (FSize < kMinReleasedFileBytes) return;
    // Whole pages inside Part only: the pages at its ends may hold bytes of
    // neighbouring objects.
    static const auto kPage = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(Part.data());
    const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t last = (begin + Part.size()) & ~(kPage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
  }

 private:
  TMappedFileBytes(char* data, std::size_t size) : FData(data), FSize(size) {}
  char* FData;
  std::size_t FSize;
};

}  // namespace

int TKestrelPDF::LoadFromFile(const std::string& fileName, const std::u16string& password) {
  FLastErrorCode = 0;
  int result = 0;
  if (RegularFileExists(fileName)) {
    try {
      // Mapped when it can be, read whole otherwise.
      if (std::unique_ptr<TMappedFileBytes> mapped = TMappedFileBytes::Map(fileName)) {
        result = LoadFromSourceBytes(std::move(mapped), password);
      } else if (std::ifstream in(fileName, std::ios::binary); !in) {
        FLastErrorCode = kKestrelErrorNotPDF;
      } else {
        result = LoadFromStream(in, password);
      }
    } catch (const std::exception&) {
      // The facade is a recovery point: nothing escapes from loading.
      FLastErrorCode = kKestrelErrorNotPDF;
      result = 0;
    }
  }
  if (result == 1) {
    FSelDoc->SourceFileName = fileName;
  } else if (FLastErrorCode == 0) {
    FLastErrorCode = kKestrelErrorNotPDF;
  }
  return result;
}

int TKestrelPDF::LoadFromStream(std::istream& stream, const std::u16string& password) {
  FLastErrorCode = 0;
  try {
    return LoadFromSourceBytes(std::make_unique<TPDFOwnedSourceBytes>(ReadWholeStream(stream)),
                               password);
  } catch (const std::exception&) {
    FLastErrorCode = kKestrelErrorNotPDF;
    return 0;
  }
}

int TKestrelPDF::LoadFromSourceBytes(std::unique_ptr<TPDFSourceBytes> source,
                                     const std::u16string& password) {
  FLastErrorCode = 0;
  try {
    auto doc = std::make_unique<TPDFDocument>(FDefaultDecodeMode, TPDFPageTree::Create);
    const int loaded = doc->LoadFromSource(std::move(source), password);
    if (loaded != kPDFLoadSuccess) {
      FLastErrorCode =
          loaded == kPDFLoadPasswordFailed ? kKestrelErrorPasswordRequired : kKestrelErrorNotPDF;
      return 0;
    }
    TPDFDocument* added = doc.get();
    FDocs.push_back(std::move(doc));
    SelectDocument(HandleOf(added));
    FLastErrorCode = 0;
    return 1;
  } catch (const std::exception&) {
    FLastErrorCode = kKestrelErrorNotPDF;
    return 0;
  }
}

std::string_view TKestrelPDF::SourceFileBytes() const {
  const TPDFSourceBytes* bytes = FSelDoc->SourceBytes();
  return bytes != nullptr ? bytes->Bytes() : std::string_view();
}

void TKestrelPDF::ReleaseSourceFileBytes(std::string_view part) const {
  if (const TPDFSourceBytes* bytes = FSelDoc->SourceBytes()) bytes->Release(part);
}

int TKestrelPDF::LastErrorCode() {
  const int code = FLastErrorCode;
  FLastErrorCode = 0;
  return code;
}

int TKestrelPDF::SelectDocument(std::int32_t handle) {
  FLastErrorCode = 0;
  TPDFDocument* doc = DocumentOfHandle(handle);
  if (doc == nullptr) return 0;
  FSelDoc = doc;
  // Documents do not list their images and fonts yet: none is selected.
  FSelImage = nullptr;
  FSelFont = nullptr;
  return 1;
}

std::int32_t TKestrelPDF::SelectedDocument() {
  FLastErrorCode = 0;
  return HandleOf(FSelDoc);
}

int TKestrelPDF::DocumentCount() {
  FLastErrorCode = 0;
  return static_cast<int>(FDocs.size());
}

int TKestrelPDF::PageCount() {
  FLastErrorCode = 0;
  return FSelDoc->PageCount();
}

int TKestrelPDF::SelectPage(int pageNumber) {
  FLastErrorCode = 0;
  // What the engine recovers from while it reads the page belongs to it.
  TPDFDiagnostics* trail = PDFCurrentDiagnostics();
  if (trail != nullptr) trail->SetPage(pageNumber);
  // What the previous page read is given back: memory follows the largest
  // page, not the page count.
  FSelDoc->ReadPage(pageNumber);
  const bool selected = FSelDoc->Page() == pageNumber;
  if (trail != nullptr && !selected) trail->SetPage(0);
  return selected ? 1 : 0;
}

int TKestrelPDF::SelectedPage() {
  FLastErrorCode = 0;
  return FSelDoc->Page();
}

int TKestrelPDF::SetOrigin(int origin) {
  if (origin < 0 || origin > 3) origin = 0;
  FSelDoc->Origin = origin;
  return 1;
}

int TKestrelPDF::CombineContentStreams() {
  FLastErrorCode = 0;
  const bool merged = FSelDoc->CombineContentStreams();
  FSelDoc->SetPage(FSelDoc->Page());
  return merged ? 1 : 0;
}

int TKestrelPDF::EncryptionStatus() {
  FLastErrorCode = 0;
  return static_cast<int>(FSelDoc->GetEncrypted()) & 0x7F;
}

int TKestrelPDF::SecurityInfo(int securityItem) {
  FLastErrorCode = 0;
  if (securityItem != 1) return 0;  // permissions and key lengths: not reported
  switch (FSelDoc->GetEncrypted()) {
    case peDecrypted:
      return 2;
    case peEncrypted:
      return FSelDoc->HasUserPassword() ? 3 : 2;
    case peUnknownEncryption:
      return 9;
  }
  return 0;
}

int TKestrelPDF::Decrypt() {
  FLastErrorCode = 0;
  if (FSelDoc->GetEncrypted() != peEncrypted || !FSelDoc->Decrypt()) return 0;
  FSelDoc->SetPage(FSelDoc->Page());
  return 1;
}

TKestrelPDFFunnelSetup TKestrelPDF::FunnelSetupFor(const TPDFDocument& doc, int extractOptions) {
  TKestrelPDFFunnelSetup setup;
  setup.Origin = doc.Origin;
  setup.Scale = doc.Scale;
  setup.Options = doc.TextExtractOptions;
  if (extractOptions == kKPLPageTextLines) {
    // The laid-out lines merge runs regardless of font, colour and matrix,
    // and measure run boxes from the baseline.
    setup.Options.IgnoreFont = true;
    setup.Options.IgnoreColor = true;
    setup.Options.IgnoreBlocks = true;
    setup.Options.IgnoreDescenders = true;
  }
  setup.SplitWords =
      extractOptions == kKPLPageTextWordRecords || extractOptions == kKPLPageTextWordRecordWidths;
  setup.OutputWidths =
      extractOptions == kKPLPageTextRecordWidths || extractOptions == kKPLPageTextWordRecordWidths;
  return setup;
}

std::u16string TKestrelPDF::GetPageText(int extractOptions) {
  FLastErrorCode = 0;
  if (extractOptions < 0 || extractOptions > kKPLPageTextRaw) return {};
  // Options 0 to 2 belong to an older extractor that this engine does not carry.
  if (extractOptions < kKPLPageTextRecords) return {};
  return RunPageTextExtraction(FunnelSetupFor(*FSelDoc, extractOptions), extractOptions);
}

std::u16string TKestrelPDF::RunPageTextExtraction(const TKestrelPDFFunnelSetup& setup,
                                                  int extractOptions) {
  TPDFTextFunnel funnel;
  funnel.SetOrigin(setup.Origin);
  funnel.SetScale(setup.Scale);
  if (TPDFPageTree* tree = TPDFPageTree::Of(*FSelDoc)) {
    funnel.SetPageWidth(tree->PageWidth());
    funnel.SetPageHeight(tree->PageHeight());
  }
  funnel.SetOptions(setup.Options);
  funnel.SetSplitWords(setup.SplitWords);
  funnel.SetOutputWidths(setup.OutputWidths);

  // The page's content, interpreted into the funnel with the document's
  // text-extraction fonts.
  if (TPDFPageTree* tree = TPDFPageTree::Of(*FSelDoc); tree && tree->ThisPage())
    ExtractPageText(*tree, funnel);

  switch (extractOptions) {
    case kKPLPageTextLines:
      funnel.SetTokenAdjacency();
      return funnel.CreateTextLines();
    case kKPLPageTextRaw:
      return funnel.GetRawText();
    default:
      return funnel.GetCSV();
  }
}
