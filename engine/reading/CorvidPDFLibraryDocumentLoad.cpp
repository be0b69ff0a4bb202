// Loading a document: header, cross-references or their repair, the
// security handler, the page tree root and linearization; the reset after a
// failed load; the catalog, page tree root and ID lookups.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <new>

#include "CorvidPDFLibraryCommon.h"
#include "CorvidPDFLibraryDiagnostics.h"
#include "reading/CorvidPDFLibraryDigest.h"
#include "reading/CorvidPDFLibraryDocument.h"
#include "reading/CorvidPDFLibraryRebuild.h"

namespace {

// The header must start within this many bytes of the file's start.
constexpr std::size_t kHeaderWindow = 1024;
// Longest version text taken after "%PDF-".
constexpr std::size_t kMaxVersionLength = 10;
// After "%!PS-Adobe-", how far "PDF-" may follow.
constexpr std::size_t kPostScriptHeaderWindow = 20;
// A table whose entries are all in use at offset 0 is junk once it has more
// entries than this (a few such entries are a writer's harmless slip).
constexpr std::int32_t kMaxZeroOffsetEntries = 5;

std::string VersionAt(std::string_view s, std::size_t from) {
  std::string v;
  while (from < s.size() && v.size() < kMaxVersionLength &&
         ((s[from] >= '0' && s[from] <= '9') || s[from] == '.'))
    v.push_back(s[from++]);
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Load

int TPDFDocument::LoadFromString(std::string source, const std::u16string& password) {
  return LoadFromSource(std::make_unique<TPDFOwnedSourceBytes>(std::move(source)), password);
}

int TPDFDocument::LoadFromSource(std::unique_ptr<TPDFSourceBytes> source,
                                 const std::u16string& password) {
  EndPageLifetime();
  FPDFAModePossible = false;
  const std::size_t size = source ? source->Bytes().size() : 0;
  FSourceFileSize = static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
  int result = kPDFLoadNotPDF;
  try {
    SetSourceBytes(std::move(source));
    result = RunLoad(password);
    if (result == kPDFLoadNotPDF) {
      // Junk before the header: drop it and count every offset from "%PDF-".
      const std::size_t at = FSource.find("%PDF-", 1);
      if (at != std::string::npos) {
        PDFWarn("data before the %PDF- header: offsets counted from the header", 0,
                static_cast<std::int64_t>(at));
        XRefObjLoaded.Clear();
        SetSourceView(FSource.substr(at));
        result = RunLoad(password);
      }
    }
  } catch (const EKPLError& e) {
    PDFWarnLazy([&] { return std::string("document unreadable: ") + e.what(); });
    result = kPDFLoadNotPDF;
  } catch (const std::bad_alloc&) {
    PDFWarn("document unreadable: out of memory");
    result = kPDFLoadNotPDF;
  }
  if (result != kPDFLoadSuccess) ResetAfterFailedLoad();
  return result;
}

int TPDFDocument::RunLoad(const std::u16string& Password) {
  FRepaired = false;
  FLinearized = false;
  FRepairLog.clear();
  if (!ReadHeader()) {
    PDFWarn("no %PDF- header: not read as PDF");
    return kPDFLoadNotPDF;
  }

  // Cross-references, or the repair scan when they cannot be used.
  bool ok = ReadCrossReferences();
  if (ok && FZeroOffsetEntries > kMaxZeroOffsetEntries && FZeroOffsetEntries == XRefTableIndex) {
    PDFWarn("cross-reference table gives offset 0 for every object");
    ok = false;
  }
  if (!ok && !RepairCrossReferences()) {
    PDFWarn("no trailer found by scanning the file: not read as PDF");
    return kPDFLoadNotPDF;
  }
  if (FTrailer == nullptr) {
    PDFWarn("no trailer: not read as PDF");
    return kPDFLoadNotPDF;
  }

  // Encryption.
  InstallSecurity();
  bool passwordFailed = false;
  TPDFObject* encrypt = FTrailer->FindValueByKeyName("Encrypt", false);
  if (encrypt != nullptr && (encrypt->IsDictionary() || encrypt->IsIndRef())) {
    if (!FSecurity.SettlePassword(Password)) {
      passwordFailed = true;
    } else if (FTrailer->FindIndexByKeyName("ID") < 0) {
      // Without an ID the object keys of a later save could not be made
      // again: decrypt everything now and give the document an ID.
      Decrypt();
      GetID();
    }
  }

  // Page tree root.
  FNoPagesDict = false;
  if (passwordFailed) return kPDFLoadPasswordFailed;
  TPDFDictionary* pages = GetPagesDict();
  if (pages == nullptr) {
    FNoPagesDict = true;
    return kPDFLoadNotPDF;
  }
  FStructure.OnNewIndObj = [this](TPDFObject*, std::int32_t& ObjNum, std::int32_t& GenNum,
                                  TPDFObject* Obj) { AddNewIndirectObject(Obj, ObjNum, GenNum); };
  FPageTree = FMakePageTree != nullptr ? FMakePageTree(pages) : nullptr;
  FPage = FPageTree ? FPageTree->Page() : 0;

  CheckLinearization();
  return kPDFLoadSuccess;
}

bool TPDFDocument::ReadHeader() {
  const std::string_view head = std::string_view(FSource).substr(0, kHeaderWindow);
  std::size_t at = head.find("%PDF-");
  if (at != std::string_view::npos) {
    FVersion = VersionAt(FSource, at + 5);
    return true;
  }
  at = head.find("%!PS-Adobe-");
  if (at == std::string_view::npos) return false;
  const std::size_t from = at + 11;
  const std::size_t pdf =
      std::string_view(FSource).substr(from, kPostScriptHeaderWindow).find("PDF-");
  if (pdf == std::string_view::npos) return false;
  FVersion = VersionAt(FSource, from + pdf + 4);
  return true;
}

bool TPDFDocument::RepairCrossReferences() {
  TKPLRawAnalyser scan;
  scan.LoadFromStream(FSource);
  FRepairLog = scan.Debug();

  // One entry per header found, in file order. Of several headers with one
  // number (incremental updates) the index prefers the last in the file.
  XRefTable.clear();
  XRefTableIndex = 0;
  XRefObjLoaded.Clear();
  XRefPosList.clear();
  const std::int32_t found = std::min(scan.ObjectCount(), kpl_limits::kMaxXRefEntries);
  XRefTable.reserve(static_cast<std::size_t>(found));
  for (std::int32_t i = 0; i < found; ++i) {
    TPDFXRefEntry e;
    e.ObjNum = scan.GetObjNum(i);
    e.GenNum = scan.GetGenNum(i);
    e.ObjPos = scan.GetLocation(i);
    e.InUse = true;
    XRefTable.push_back(e);
    FMaxObjNum = std::max(FMaxObjNum, e.ObjNum);
  }
  XRefTableIndex = found;

  if (!scan.Trailer().empty()) {
    TPDFObject* t = FStructure.Decode(scan.Trailer());
    if (TPDFDictionary* d = t->AsDictionaryObj()) FTrailer = d;
  }
  FRepaired = true;
  PDFWarnLazy([&] {
    return "cross-reference table unusable: rebuilt by scanning the file, " +
           std::to_string(found) + " objects found";
  });
  BuildIndObjList();
  return FTrailer != nullptr;
}

void TPDFDocument::InstallSecurity() {
  FSecurity.OnGetTrailer = [this]() { return FTrailer; };
  FSecurity.OnGetObject = this;
  OnDecrypt = [this](TPDFIndObj& IndObj, TPDFObject* Value) {
    if (!FSecurity.CanDecrypt()) return false;
    // Members of an object stream arrive decrypted with their stream.
    if (IndObj.Compact()) return true;
    const std::string key = FSecurity.GetObjectKey(IndObj.ObjNum(), IndObj.GenNum());
    if (!key.empty()) FSecurity.DecryptValue(Value, key);
    return true;
  };
}

void TPDFDocument::CheckLinearization() {
  FLinearized = false;
  const std::string_view head = std::string_view(FSource).substr(0, kHeaderWindow);
  if (head.find("/Linearized") == std::string_view::npos) return;
  const std::size_t obj = head.find(" obj");
  if (obj == std::string_view::npos) return;
  // The two digit runs just before " obj": "N G obj".
  auto digitsBefore = [&](std::size_t end, std::size_t& begin) {
    begin = end;
    while (begin > 0 && head[begin - 1] >= '0' && head[begin - 1] <= '9') --begin;
    return begin < end;
  };
  std::size_t genBegin = 0, numBegin = 0;
  if (!digitsBefore(obj, genBegin) || genBegin == 0 || head[genBegin - 1] != ' ') return;
  if (!digitsBefore(genBegin - 1, numBegin)) return;
  const std::string_view numText = head.substr(numBegin, genBegin - 1 - numBegin);
  const std::string_view genText = head.substr(genBegin, obj - genBegin);
  if (numText.size() > 9 || genText.size() > 9) return;
  const std::int32_t num = std::stoi(std::string(numText));
  const std::int32_t gen = std::stoi(std::string(genText));
  TPDFIndObj* o = FindObj(num, gen);
  TPDFObject* value = o == nullptr ? nullptr : o->GetObj();
  TPDFDictionary* dict = value == nullptr ? nullptr : value->AsDictionaryObj();
  if (dict == nullptr || dict->FindIndexByKeyName("Linearized") < 0) return;
  FLinearized = true;
  dict->Clear();
}

void TPDFDocument::ResetAfterFailedLoad() {
  EndPageLifetime();
  FPageTree.reset();
  FPage = 0;
  // Records first: they point into the store.
  FIndObjList.clear();
  FIndObjStore.clear();
  FIndObjIndex.clear();
  FIndObjKey.clear();
  FRecodedSources.clear();
  FObjectStreams.clear();
  FPageFirstNewRecord = 0;
  ResetXRefTable();
  FStructure.OnNewIndObj = nullptr;
  FStructure.Clear();
  FTrailer = FStructure.NewDictionary();
  // The store is empty: no stream borrows any of the bytes now.
  SetSource(std::string());
  FReplacedSources.clear();
  FSecurity.Reset();
  OnDecrypt = nullptr;
  FPDFAModePossible = true;
}

// ---------------------------------------------------------------------------
// Catalog, page tree root, ID

void TPDFDocument::AddNewIndirectObject(TPDFObject* Obj, std::int32_t& ObjNum,
                                        std::int32_t& GenNum) {
  std::int32_t next = FMaxObjNum;
  if (!FIndObjIndex.empty()) next = std::max(next, FIndObjIndex.back());
  ObjNum = next + 1;
  GenNum = 0;
  FMaxObjNum = ObjNum;
  // The lists were sized to the file's objects; the few made later (a
  // page's layer stream, a blank page) grow them by an eighth at a time
  // rather than doubling lists as long as the file's objects.
  auto roomForOne = [](auto& List) {
    if (List.size() == List.capacity())
      List.reserve(List.size() + std::max<std::size_t>(16, List.size() / 8));
  };
  roomForOne(FIndObjList);
  roomForOne(FIndObjIndex);
  roomForOne(FIndObjKey);
  TPDFIndObj* rec = &FIndObjStore.emplace_back(this, ObjNum, GenNum, FDecodeMode);
  rec->FObj = Obj;
  rec->FDecoded = true;
  rec->FDecrypted = true;
  Obj->Own(ObjNum, GenNum);
  FIndObjList.push_back(rec);
  // The new number is the highest, so the index stays sorted.
  FIndObjIndex.push_back(ObjNum);
  FIndObjKey.push_back(static_cast<std::int32_t>(FIndObjList.size() - 1));
}

TPDFDictionary* TPDFDocument::GetRootDict() {
  TPDFStructure::TKeepWith keep(FStructure, {nullptr});
  if (FTrailer == nullptr) FTrailer = FStructure.NewDictionary();
  TPDFObject* root = FTrailer->FindValueByKeyName("Root", true);
  if (root != nullptr && root->IsDictionary()) return root->AsDictionaryObj();
  TPDFDictionary* catalog = FStructure.NewDictionary();
  std::int32_t num = 0, gen = 0;
  AddNewIndirectObject(catalog, num, gen);
  FTrailer->Add("Root", FStructure.NewIndirectRef(num, gen));
  return catalog;
}

TPDFDictionary* TPDFDocument::GetPagesDict() {
  TPDFObject* pagesObj = GetRootDict()->FindValueByKeyName("Pages", true);
  TPDFDictionary* pages = pagesObj == nullptr ? nullptr : pagesObj->AsDictionaryObj();
  if (pages == nullptr) return nullptr;
  TPDFObject* type = pages->FindValueByKeyName("Type", false);
  if (type == nullptr || !type->IsName() || type->AsNameObj()->Name() == "Pages") return pages;
  // A catalog pointing at something else: the last pages node in the file.
  for (std::int32_t i = IndObjCount() - 1; i >= 0; --i) {
    TPDFObject* v = IndObj(i)->GetObj();
    TPDFDictionary* d = v == nullptr ? nullptr : v->AsDictionaryObj();
    if (d != nullptr && d->DictType() == "Pages") return d;
  }
  return pages;
}

TPDFArray* TPDFDocument::GetID() {
  TPDFStructure::TKeepWith keep(FStructure, {nullptr});
  if (FTrailer == nullptr) FTrailer = FStructure.NewDictionary();
  TPDFObject* id = FTrailer->FindValueByKeyName("ID", true);
  if (id != nullptr && id->IsArray()) return id->AsArrayObj();
  FTrailer->DeleteEntryByKeyName("ID");
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::string stamp =
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  const std::string digest = KPLMD5(stamp);
  TPDFArray* array = FStructure.NewArray();
  array->Add(FStructure.NewString(digest, smHex));
  array->Add(FStructure.NewString(digest, smHex));
  FTrailer->Add("ID", array);
  return array;
}

TPDFObject* TPDFDocument::GetPageInheritedValue(TPDFDictionary* Start, std::string_view Key,
                                                std::optional<TPDFObjectKind> Kind) {
  // No visited set: the walk runs for every page and form the interpreter
  // enters, and a /Parent loop costs at most the bounded hops, after which
  // it ends as a loop found early would, without a value.
  TPDFDictionary* node = Start;
  for (int hops = 0; node != nullptr && hops < kpl_limits::kMaxPageTreeDepth; ++hops) {
    TPDFObject* v = node->FindValueByKeyName(Key, true);
    if (v != nullptr && (!Kind || v->Kind() == *Kind)) return v;
    TPDFObject* parent = node->FindValueByKeyName("Parent", true);
    node = parent == nullptr ? nullptr : parent->AsDictionaryObj();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Pages and encryption as the facade sees them

int TPDFDocument::PageCount() const { return FPageTree ? FPageTree->PageCount() : 0; }

void TPDFDocument::SetPage(int pageNumber) {
  if (!FPageTree) return;
  FPageTree->SetPage(pageNumber);
  FPage = FPageTree->Page();
}

void TPDFDocument::ReadPage(int pageNumber) {
  EndPageLifetime();
  FStructure.BeginPageLifetime();
  FPageFirstNewRecord = FIndObjStore.size();
  FPageMaxObjNum = FMaxObjNum;
  SetPage(pageNumber);
}

void TPDFDocument::EndPageLifetime() {
  if (!FStructure.PageLifetimeOpen()) return;
  if (FPageTree) FPageTree->ForgetPageObjects();
  for (TPDFIndObj* rec : FPageRecords) rec->Forget();
  FPageRecords.clear();
  // The page's new objects give their numbers back when they were the last
  // ones made; any before a document object made later are only emptied.
  bool allGone = true;
  while (FIndObjStore.size() > FPageFirstNewRecord) {
    TPDFIndObj& rec = FIndObjStore.back();
    if (rec.FObj == nullptr || !rec.FObj->PageScoped() || FIndObjList.empty() ||
        FIndObjList.back() != &rec || FIndObjIndex.empty() ||
        FIndObjIndex.back() != rec.FObjNum) {
      allGone = false;
      break;
    }
    FIndObjList.pop_back();
    FIndObjIndex.pop_back();
    FIndObjKey.pop_back();
    FRecodedSources.erase(&rec);
    FIndObjStore.pop_back();
  }
  if (allGone) FMaxObjNum = FPageMaxObjNum;
  for (std::size_t i = FPageFirstNewRecord; i < FIndObjStore.size(); ++i) {
    TPDFIndObj& rec = FIndObjStore[i];
    if (rec.FObj != nullptr && rec.FObj->PageScoped()) {
      // Not decoded again: a made object has no text to decode.
      rec.FObj = nullptr;
    }
  }
  FPageFirstNewRecord = FIndObjStore.size();
  // Members decoded for this page are released with it; the bound on the
  // member bytes of an object stream counts one page's decoding.
  for (TPDFObjectStream* stream : FObjectStreams) stream->MemberBytesUsed = 0;
  FStructure.EndPageLifetime();
}

TPDFEncrypted TPDFDocument::GetEncrypted() const { return FSecurity.GetEncrypted(); }

bool TPDFDocument::HasUserPassword() const { return FSecurity.HasUserPassword(); }

bool TPDFDocument::Decrypt() {
  if (FSecurity.GetEncrypted() != peEncrypted || !FSecurity.CanDecrypt()) return false;
  for (std::int32_t i = 0; i < IndObjCount(); ++i) {
    TPDFIndObj* o = IndObj(i);
    if (!o->Compact()) o->GetObj();
  }
  for (auto& o : FIndObjList) o->FDecrypted = false;

  TPDFObject* encrypt = FTrailer->FindValueByKeyName("Encrypt", false);
  FTrailer->DeleteEntryByKeyName("Encrypt");
  if (encrypt != nullptr && encrypt->IsIndRef()) {
    const std::int32_t num = encrypt->AsIndRefObj()->ObjNum;
    TPDFIndObj* target = FindObj(num, 0);
    TPDFObject* value = target == nullptr ? nullptr : target->GetObj();
    FStructure.RemoveObject(encrypt);
    if (value != nullptr && value->IsDictionary()) {
      FIndObjList.erase(std::remove(FIndObjList.begin(), FIndObjList.end(), target),
                        FIndObjList.end());
      RebuildIndObjIndex();
    }
  }
  FSecurity.MarkNotExtracted();
  return true;
}
