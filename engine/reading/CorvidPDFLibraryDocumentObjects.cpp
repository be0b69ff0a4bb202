// TPDFDocument's cross-reference table, its indirect objects and their
// decoding (TPDFIndObj, TPDFObjectStream).
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "CorvidPDFLibraryCommon.h"
#include "CorvidPDFLibraryDiagnostics.h"
#include "reading/CorvidPDFLibraryDocument.h"
#include "reading/CorvidPDFLibraryLexer.h"
#include "reading/CorvidPDFLibraryXRef.h"

namespace {

using kpl_chars::IsDigit;
using kpl_chars::IsWhite;

// An object header ("12 0 obj") is looked for at the listed offset and, when
// it is not there, at starts from 6 bytes before to 5 bytes after it: many
// writers get offsets a few bytes wrong.
constexpr std::int64_t kHeaderToleranceBefore = 6;
constexpr std::int64_t kHeaderToleranceAfter = 5;
// Bytes a header's parts may be apart, and the longest number or keyword
// read in a header: a real header is a few bytes long, and the bounds keep a
// wrong offset from scanning the file.
constexpr std::size_t kHeaderMaxGap = 256;
constexpr std::size_t kHeaderMaxToken = 64;
// Stream data: the "stream" keyword must follow the dictionary within this
// many bytes (only white space and comments stand between them in real
// files), and after the data and its line end at most 50 bytes of padding
// may come before "endstream".
constexpr std::size_t kStreamKeywordSearch = 4096;
constexpr std::size_t kEndstreamPadding = 50;
// A stream whose data is followed by fewer bytes than "stream" + EOL +
// "endstream" needs cannot have data.
constexpr std::size_t kMinStreamTail = 13;
// Room left in the record list and its index for objects made after loading
// (the first page's layer stream, one page's combined content at a time), so
// that they do not copy lists as long as the file's objects.
constexpr std::size_t kSpareIndObjSlots = 64;
// Member text of an object stream may be handed out up to this many times
// the stream's decoded size (plus a little) before members read as null.
constexpr std::int64_t kObjectStreamReuseFactor = 2;
constexpr std::int64_t kObjectStreamReuseSlack = 65536;

// The index of an object stream (its first First bytes) read as the items of
// an array, token by token: numbers give their values; a reference or any
// other object holds its place without one (Scratch reads it and keeps it).
// The items end where an array would: at "]", at the end of the text, or at
// a byte that starts no object.
std::vector<std::optional<double>> ReadObjectStreamIndex(std::string_view Text,
                                                         std::unique_ptr<TPDFStructure>& Scratch) {
  using kpl_lex::Is;
  std::vector<std::optional<double>> items;
  std::size_t pos = 0;
  // Every round consumes at least one byte, so the text bounds the loop.
  for (;;) {
    pos = kpl_lex::SkipWhiteAndComments(Text, pos);
    if (pos >= Text.size()) break;
    const char c = Text[pos];
    if (c == '-' || c == '.' || Is(c, kpl_lex::kDigit)) {
      const kpl_lex::TKPLNumberSpan span = kpl_lex::ScanObjectNumber(Text, pos);
      const kpl_lex::TKPLReferenceTail ref =
          span.Dot ? kpl_lex::TKPLReferenceTail{} : kpl_lex::ReferenceTail(Text, span.End);
      if (ref.Found) {
        items.emplace_back();
        pos = ref.End;
      } else {
        items.emplace_back(kpl_lex::ObjectNumberValue(Text.substr(pos, span.End - pos)));
        pos = span.End;
      }
      continue;
    }
    if (!Scratch) Scratch = std::make_unique<TPDFStructure>();
    std::int64_t length = 0;
    Scratch->DecodeWithLength(Text, length, static_cast<std::int64_t>(pos) + 1);
    if (length <= 0) break;
    items.emplace_back();
    pos += static_cast<std::size_t>(length);
  }
  return items;
}

// An index item as an integer (rounded half to even, as numbers read), or
// Default when it holds no number.
std::int64_t IndexInteger(const std::optional<double>& Item, std::int64_t Default) {
  if (!Item) return Default;
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(RoundHalfEvenToInt64(*Item))));
}

bool IsPad(char c) { return c == '\0' || c == '\t' || c == '\f' || c == ' '; }

bool StartsAt(std::string_view text, std::size_t pos, std::string_view what) {
  return pos <= text.size() && text.size() - pos >= what.size() &&
         text.compare(pos, what.size(), what) == 0;
}

// Digits only, else Default (a '.' makes the text unreadable).
std::int64_t DigitsValue(std::string_view s, std::int64_t Default) {
  if (s.empty() || s.size() > 18) return Default;
  std::int64_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return Default;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string HeaderText(std::int32_t ObjNum, std::int32_t GenNum) {
  return std::to_string(ObjNum) + " " + std::to_string(GenNum) + " obj";
}

// Keeps a counter raised for the life of a scope.
class TNestingGuard {
 public:
  explicit TNestingGuard(int& counter) : FCounter(counter) { ++FCounter; }
  ~TNestingGuard() { --FCounter; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

 private:
  int& FCounter;
};

}  // namespace

// ---------------------------------------------------------------------------
// Cross-reference table

void TPDFDocument::SetSource(std::string Source) {
  SetSourceBytes(std::make_unique<TPDFOwnedSourceBytes>(std::move(Source)));
}

void TPDFDocument::SetSourceBytes(std::unique_ptr<TPDFSourceBytes> Source) {
  if (FSourceBytes) FReplacedSources.push_back(std::move(FSourceBytes));
  FSourceBytes = std::move(Source);
  SetSourceView(FSourceBytes ? FSourceBytes->Bytes() : std::string_view());
}

void TPDFDocument::SetSourceView(std::string_view View) {
  FSource = View;
  for (int k = 0; k < 3; ++k) {
    FKeywordsListed[k] = false;
    FKeywordList[k].clear();
  }
}

void TPDFDocument::ReleaseSourcePart(std::string_view Part) const {
  if (!FSourceBytes || Part.empty()) return;
  const std::string_view all = FSourceBytes->Bytes();
  const auto begin = reinterpret_cast<std::uintptr_t>(Part.data());
  const auto first = reinterpret_cast<std::uintptr_t>(all.data());
  if (begin < first || begin - first > all.size() || Part.size() > all.size() - (begin - first))
    return;
  FSourceBytes->Release(Part);
}

void TPDFDocument::ResetXRefTable() {
  XRefTable.clear();
  XRefTable.reserve(1000);
  XRefTableIndex = 0;
  XRefObjLoaded.Clear();
  XRefPosList.clear();
  FTrailer = nullptr;
  FXRefPos = -1;
  FMaxObjNum = 0;
  FHasXRefStream = false;
}

void TPDFDocument::XRefRead(std::int64_t Pos) {
  if (Pos >= 0) {
    XRefPosList.push_back(Pos);
  } else {
    for (auto& p : XRefPosList)
      if (p == -Pos) p = 0;
  }
}

void TPDFDocument::XRefItem(std::int32_t O, std::int64_t N, std::int32_t G, char T) {
  FMaxObjNum = std::max(FMaxObjNum, O);
  if (T != 'n' && T != 'c') return;  // a free entry does not claim its number
  if (XRefTableIndex >= kpl_limits::kMaxXRefEntries) return;
  if (!XRefObjLoaded.Add(O)) return;
  TPDFXRefEntry e;
  e.ObjNum = O;
  e.InUse = true;
  if (T == 'n') {
    e.GenNum = G;
    e.ObjPos = N;
  } else {
    e.Compact = true;
    e.ObjStrNum = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        N, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    e.ObjStrIndex = G;
  }
  XRefTable.push_back(e);
  ++XRefTableIndex;
}

void TPDFDocument::XRefTrailer(const TPDFDictionary& Trailer) {
  // The newest section's trailer (the first one met) is the document's.
  if (FTrailer != nullptr) return;
  TPDFDictionary* dict = FStructure.NewCopy(Trailer)->AsDictionaryObj();
  if (dict == nullptr) return;
  for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter"})
    dict->DeleteEntryByKeyName(key);
  FTrailer = dict;
}

bool TPDFDocument::ReadCrossReferences() {
  ResetXRefTable();
  TPDFXRefReader reader(FSource);
  reader.SetOnXRefItem(
      [this](std::int32_t O, std::int64_t N, std::int32_t G, char T) { XRefItem(O, N, G, T); });
  reader.SetOnXRefTrailer([this](const TPDFDictionary& t) { XRefTrailer(t); });
  reader.SetOnXRefRead([this](std::int64_t p) { XRefRead(p); });
  const std::int64_t start = reader.FindXRefPos();
  if (start == 0) PDFWarn("no startxref offset found");
  const bool ok = reader.ReadXRef(start);
  FHasXRefStream = reader.HasXRefStream();
  // The sections are copied into the table: their pages (a few megabytes in
  // a long document) need not stay in memory beside it.
  ReleaseSourcePart(FSource);
  if (ok) {
    FXRefPos = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(start, -1, std::numeric_limits<std::int32_t>::max()));
  }
  // The numbers already read are needed no more, and the table is sized to
  // what was read before the records are built beside it.
  XRefObjLoaded = TKPLSortedUniqueIntegerList();
  XRefTable.resize(static_cast<std::size_t>(XRefTableIndex));
  XRefTable.shrink_to_fit();
  CorrectOneTooHigh();
  BuildIndObjList();
  return ok;
}

void TPDFDocument::ReleaseXRefTable() {
  std::vector<TPDFXRefEntry>().swap(XRefTable);
  XRefObjLoaded = TKPLSortedUniqueIntegerList();
}

void TPDFDocument::CorrectOneTooHigh() {
  if (XRefTableIndex <= 0 || XRefTable.empty() || XRefTable[0].ObjNum != 2) return;
  if (FTrailer == nullptr) return;
  TPDFObject* size = FTrailer->FindValueByKeyName("Size", false);
  if (size == nullptr || !size->IsNumeric()) return;
  if (size->AsNumericObj()->AsDouble() != static_cast<double>(XRefTableIndex) + 1) return;
  const std::int64_t at = XRefTable[0].ObjPos;
  if (at < 0 || at >= static_cast<std::int64_t>(FSource.size())) return;
  if (std::string_view(FSource).substr(static_cast<std::size_t>(at), 7) != "1 0 obj") return;
  for (auto& e : XRefTable) --e.ObjNum;
}

void TPDFDocument::BuildIndObjList() {
  // The records go: so does any page lifetime whose objects they hold.
  EndPageLifetime();
  FIndObjList.clear();
  FIndObjStore.clear();
  FIndObjIndex.clear();
  FIndObjKey.clear();
  FRecodedSources.clear();

  // Keys: the low 32 bits of each offset (negative offsets as 0), for the
  // section boundaries and the entries in use. Equal keys keep the order in
  // which they were listed.
  struct TKey {
    std::uint32_t Key;
    std::int32_t Entry;  // -1 for a section boundary
  };
  std::vector<TKey> keys;
  keys.reserve(XRefPosList.size() + XRefTable.size());
  auto low32 = [](std::int64_t v) {
    return v < 0 ? 0u : static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
  };
  for (std::int64_t p : XRefPosList) keys.push_back({low32(p), -1});
  const std::int32_t used = std::min<std::int32_t>(XRefTableIndex, XRefTable.size());
  FZeroOffsetEntries = 0;
  for (std::int32_t i = 0; i < used; ++i) {
    const TPDFXRefEntry& e = XRefTable[i];
    if (!e.InUse) continue;
    keys.push_back({low32(e.ObjPos), i});
    if (!e.Compact && e.ObjPos == 0) ++FZeroOffsetEntries;
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const TKey& a, const TKey& b) { return a.Key < b.Key; });

  // Two entries at one offset: the lower object number comes first.
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    const TKey& a = keys[i];
    const TKey& b = keys[i + 1];
    if (a.Key == b.Key && a.Entry >= 0 && b.Entry >= 0 &&
        XRefTable[b.Entry].ObjNum < XRefTable[a.Entry].ObjNum)
      std::swap(XRefTable[a.Entry], XRefTable[b.Entry]);
  }

  const std::int64_t fileLength = static_cast<std::int64_t>(FSource.size());
  FIndObjList.reserve(keys.size() + kSpareIndObjSlots);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].Entry < 0) continue;
    const TPDFXRefEntry& e = XRefTable[keys[i].Entry];
    std::int64_t end = fileLength;
    if (i + 1 < keys.size()) {
      end = keys[i + 1].Key;
      if (keys[i + 1].Key == keys[i].Key) end = i + 2 < keys.size() ? keys[i + 2].Key : keys[i].Key;
    }
    if (!e.InUse || e.GenNum < 0) continue;
    TPDFIndObj* obj = &FIndObjStore.emplace_back(this, e.ObjNum, e.GenNum);
    obj->FDecodeMode = FDecodeMode;
    // Offsets beyond what a 32-bit position holds name no place in the file.
    if (e.ObjPos >= 0 && e.ObjPos <= std::numeric_limits<std::int32_t>::max()) {
      obj->FPosition = static_cast<std::int32_t>(e.ObjPos);
      obj->FLength = static_cast<std::int32_t>(
          std::clamp<std::int64_t>(end - e.ObjPos, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max()));
    }
    obj->FCompact = e.Compact;
    obj->FObjStrNum = e.ObjStrNum;
    obj->FObjStrIndex = e.ObjStrIndex;
    FIndObjList.push_back(obj);
  }
  // The records hold all the table held: both go before the index is
  // sorted beside the records.
  std::vector<TKey>().swap(keys);
  ReleaseXRefTable();

  RebuildIndObjIndex();
  FPageFirstNewRecord = FIndObjStore.size();
}

void TPDFDocument::RebuildIndObjIndex() {
  // The index: object numbers ascending. Of two objects with one number
  // (the repair scan finds every header, old revisions included) the one
  // later in the file comes first, so that lookups find the newest.
  // One 64-bit key per record, the number (sign flipped so that it sorts
  // as unsigned) above the inverted position: a plain integer sort then
  // gives both orders at once, without chasing record pointers.
  const std::size_t n = FIndObjList.size();
  std::vector<std::uint64_t> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto num = static_cast<std::uint32_t>(FIndObjList[i]->FObjNum) ^ 0x80000000u;
    keys[i] = (std::uint64_t{num} << 32) | (0xFFFFFFFFu - static_cast<std::uint32_t>(i));
  }
  std::sort(keys.begin(), keys.end());
  FIndObjIndex.reserve(n + kSpareIndObjSlots);
  FIndObjKey.reserve(n + kSpareIndObjSlots);
  FIndObjIndex.resize(n);
  FIndObjKey.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    FIndObjKey[i] = static_cast<std::int32_t>(0xFFFFFFFFu - static_cast<std::uint32_t>(keys[i]));
    FIndObjIndex[i] =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(keys[i] >> 32) ^ 0x80000000u);
  }
}

TPDFIndObj* TPDFDocument::FindObj(std::int32_t ObjNum, std::int32_t GenNum) const {
  (void)GenNum;
  auto it = std::lower_bound(FIndObjIndex.begin(), FIndObjIndex.end(), ObjNum);
  if (it == FIndObjIndex.end() || *it != ObjNum) return nullptr;
  return FIndObjList[FIndObjKey[it - FIndObjIndex.begin()]];
}

TPDFIndObj* TPDFDocument::IndObj(std::int32_t Index) const {
  if (Index < 0 || Index >= IndObjCount()) return nullptr;
  return FIndObjList[Index];
}

TPDFObject* TPDFDocument::IndObjLookup(std::int32_t ObjNum, std::int32_t GenNum) {
  TPDFIndObj* o = FindObj(ObjNum, GenNum);
  return o == nullptr ? nullptr : o->GetObj();
}

std::string TPDFDocument::GetObjectSource(std::int32_t ObjNum) {
  TPDFIndObj* o = FindObj(ObjNum, 0);
  return o == nullptr ? std::string() : o->Source();
}

bool TPDFDocument::GetObjectDecodeError(std::int32_t ObjNum) {
  TPDFIndObj* o = FindObj(ObjNum, 0);
  return o != nullptr && o->DecodeError();
}

std::int64_t TPDFDocument::NextKeyword(TKeyword Keyword, std::int64_t From) {
  static constexpr std::string_view kWords[3] = {"stream", "endstream", "endobj"};
  std::vector<std::int64_t>& list = FKeywordList[Keyword];
  if (!FKeywordsListed[Keyword]) {
    const std::string_view src(FSource);
    for (std::size_t p = src.find(kWords[Keyword]); p != std::string_view::npos;
         p = src.find(kWords[Keyword], p + 1))
      list.push_back(static_cast<std::int64_t>(p));
    FKeywordsListed[Keyword] = true;
  }
  auto it = std::lower_bound(list.begin(), list.end(), From);
  return it == list.end() ? -1 : *it;
}

// ---------------------------------------------------------------------------
// Objects in object streams

std::string TPDFDocument::ObjectStreamMemberText(TPDFIndObj& Obj, bool Decoding) {
  const std::string head = HeaderText(Obj.FObjNum, Obj.FGenNum);
  const std::optional<std::string_view> member = ObjectStreamMember(Obj, Decoding);
  if (!member) return head + "\rnull\rendobj";
  std::string text = head + "\r";
  text.append(*member);
  return text;
}

std::optional<std::string_view> TPDFDocument::ObjectStreamMember(TPDFIndObj& Obj, bool Decoding) {
  TPDFIndObj* holder = FindObj(Obj.FObjStrNum, 0);
  if (holder == nullptr || holder == &Obj) return std::nullopt;
  TPDFObject* value = nullptr;
  {
    // An object stream and its index stay for the document.
    TPDFStructure::TKeepWith keep(FStructure, {nullptr});
    value = holder->GetObj();
  }
  if (value == nullptr || !value->IsStream()) return std::nullopt;
  TPDFStream* stream = value->AsStreamObj();
  TPDFObject* type = stream->FindValueByKeyName("Type", true);
  if (type == nullptr || !type->IsName() || type->AsNameObj()->Name() != "ObjStm")
    return std::nullopt;

  auto* cache = dynamic_cast<TPDFObjectStream*>(stream->LinkedObject());
  if (cache == nullptr) {
    auto made = std::make_unique<TPDFObjectStream>();
    made->First = stream->Dictionary()->IntValue("First", 0);
    made->N = stream->Dictionary()->IntValue("N", 0);
    made->DecodedStream = stream->GetDecodedStream();
    const std::size_t first = static_cast<std::size_t>(
        std::clamp<std::int64_t>(made->First, 0, made->DecodedStream.size()));
    std::unique_ptr<TPDFStructure> scratch;
    made->IndexArray =
        ReadObjectStreamIndex(std::string_view(made->DecodedStream).substr(0, first), scratch);
    cache = made.get();
    stream->SetLinkedObject(std::move(made));
    // One that a page decoded first (as something else) goes with the page.
    if (!stream->PageScoped()) FObjectStreams.push_back(cache);
  }

  const std::int64_t n = cache->N;
  const std::int64_t index = Obj.FObjStrIndex;
  const std::vector<std::optional<double>>& items = cache->IndexArray;
  if (cache->First <= 0 || n <= 0 || index < 0 || index >= n ||
      static_cast<std::int64_t>(items.size()) < 2 * n)
    return std::nullopt;
  const std::optional<double>& numItem = items[static_cast<std::size_t>(2 * index)];
  if (!numItem || *numItem != static_cast<double>(Obj.FObjNum)) return std::nullopt;
  const std::int64_t s = IndexInteger(items[static_cast<std::size_t>(2 * index + 1)], 0);
  const std::int64_t size = static_cast<std::int64_t>(cache->DecodedStream.size());
  std::int64_t e = size;
  if (index < n - 1) e = IndexInteger(items[static_cast<std::size_t>(2 * index + 3)], size);
  // The member's bytes, cut to the decoded data.
  const std::int64_t from = std::clamp<std::int64_t>(cache->First + s, 0, size);
  const std::int64_t count = std::clamp<std::int64_t>(e - s, 0, size - from);
  if (Decoding) {
    if (cache->MemberBytesUsed + count > kObjectStreamReuseFactor * size + kObjectStreamReuseSlack)
      return std::nullopt;
    cache->MemberBytesUsed += count;
  }
  return std::string_view(cache->DecodedStream)
      .substr(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
}

// ---------------------------------------------------------------------------
// TPDFIndObj

// Records are many (two per page of a typical file): keep them small.
static_assert(sizeof(TPDFIndObj) <= 48, "TPDFIndObj grew");

TPDFIndObj::TPDFIndObj(TPDFDocument* Parent, std::int32_t ObjNum, std::int32_t GenNum,
                       std::int32_t DecodeMode)
    : FParent(Parent), FObjNum(ObjNum), FGenNum(GenNum), FDecodeMode(DecodeMode) {}

TPDFObject* TPDFIndObj::GetObj() {
  if (!FDecoded) {
    // A reference back to an object still being decoded (its own Length, an
    // object stream that lists itself) finds nothing, as does a chain of
    // decodings deeper than any real file needs.
    if (FDecoding) {
      PDFWarn("object needed while it is being read (a reference loop): taken as missing", FObjNum);
      return nullptr;
    }
    if (FParent->FDecodeNesting >= kpl_limits::kMaxIndObjDecodeNesting) {
      PDFWarnLazy(
          [] {
            return "objects needing objects deeper than " +
                   std::to_string(kpl_limits::kMaxIndObjDecodeNesting) + ": taken as missing";
          },
          FObjNum);
      return nullptr;
    }
    FDecoding = true;
    {
      TNestingGuard guard(FParent->FDecodeNesting);
      const TPDFWarnObjectScope warnObject(FObjNum);
      try {
        Decode();
      } catch (const EKPLError& e) {
        PDFWarnLazy(
            [&] { return std::string("object unreadable (") + e.what() + "): read as null"; },
            FObjNum, FPosition > 0 ? FPosition : -1);
        FObj = FParent->FStructure.NewNull();
        FDecodeError = true;
      }
    }
    FDecoding = false;
    FDecoded = true;
    if (FObj != nullptr && FObj->PageScoped()) FParent->FPageRecords.push_back(this);
  }
  if (FObj != nullptr && !FDecrypted) Decrypt();
  return FObj;
}

void TPDFIndObj::Forget() {
  FDecoded = false;
  FObj = nullptr;
  FDecrypted = false;
  FDecodeError = false;
}

void TPDFIndObj::Decrypt() {
  if (FObj == nullptr || FDecrypted || !FParent->OnDecrypt) return;
  // Marked first: decrypting never needs the object again, and a handler
  // that looks it up must not start over.
  FDecrypted = true;
  if (!FParent->OnDecrypt(*this, FObj)) FDecrypted = false;
}

std::string TPDFIndObj::Source() {
  if (FRecoded) {
    const auto it = FParent->FRecodedSources.find(this);
    return it == FParent->FRecodedSources.end() ? std::string() : it->second;
  }
  if (FCompact) return FParent->ObjectStreamMemberText(*this, false);
  if (FPosition > 0) {
    const std::string_view src = FParent->FSource;
    const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(FPosition), src.size());
    const std::size_t count = FLength > 0 ? static_cast<std::size_t>(FLength) : 0;
    return std::string(src.substr(from, count));
  }
  return std::string();
}

std::string TPDFIndObj::Output() {
  std::string out = std::to_string(FObjNum) + " " + std::to_string(FGenNum) + " obj\n";
  TPDFObject* value = GetObj();
  out += value == nullptr ? std::string("null") : value->Output();
  if (out.empty() || out.back() != '\n') out += '\n';
  out += "endobj\n";
  return out;
}

bool TPDFIndObj::HasChanged() {
  TPDFObject* value = GetObj();
  return value != nullptr && value->HasChanged();
}

bool TPDFIndObj::MatchHeader(std::string_view Text, std::size_t Start,
                             std::size_t& AfterHeader) const {
  if (Start >= Text.size()) return false;
  std::size_t p = Start;
  auto number = [&](std::int64_t& out) {
    std::size_t gap = 0;
    while (p < Text.size() && !IsDigit(Text[p]) && Text[p] != '.') {
      if (++gap > kHeaderMaxGap) return false;
      ++p;
    }
    const std::size_t b = p;
    while (p < Text.size() && (IsDigit(Text[p]) || Text[p] == '.')) {
      if (p - b >= kHeaderMaxToken) return false;
      ++p;
    }
    out = DigitsValue(Text.substr(b, p - b), 0);
    return true;
  };
  std::int64_t num = 0;
  std::int64_t gen = 0;
  if (!number(num) || !number(gen)) return false;
  std::size_t gap = 0;
  while (p < Text.size() && IsWhite(Text[p])) {
    if (++gap > kHeaderMaxGap) return false;
    ++p;
  }
  std::size_t kwEnd = p;
  if (StartsAt(Text, p, "obj(") || StartsAt(Text, p, "obj<<") || StartsAt(Text, p, "obj[") ||
      StartsAt(Text, p, "obj/")) {
    kwEnd = p + 3;
  } else {
    while (kwEnd < Text.size() && !IsWhite(Text[kwEnd])) {
      if (kwEnd - p > 3) return false;  // longer than "obj": no match
      ++kwEnd;
    }
  }
  if (num != FObjNum || gen != FGenNum || Text.substr(p, kwEnd - p) != "obj") return false;
  p = kwEnd;
  while (p < Text.size() && IsWhite(Text[p])) ++p;
  AfterHeader = p;
  return true;
}

void TPDFIndObj::Decode() {
  TPDFStructure& store = FParent->FStructure;
  const bool fromFile = !FRecoded && !FCompact && FPosition > 0 && FDecodeMode != 1;
  // Objects in object streams are decrypted with their stream, as a whole.
  if (FCompact) FDecrypted = true;

  if (FCompact && FObjNum >= 0 && FGenNum >= 0) {
    DecodeMember(FParent->ObjectStreamMember(*this, true));
    return;
  }
  std::string ownText;
  std::string_view text;
  if (fromFile) {
    text = FParent->FSource;
  } else {
    ownText = FCompact ? FParent->ObjectStreamMemberText(*this, true) : Source();
    text = ownText;
  }

  std::size_t after = 0;
  bool matched = false;
  if (fromFile) {
    // The first try begins one byte before the listed offset, then the
    // tolerance window is walked from its start.
    const std::int64_t first = static_cast<std::int64_t>(FPosition) - 1;
    matched = MatchHeader(text, static_cast<std::size_t>(first), after);
    for (std::int64_t d = -kHeaderToleranceBefore - 1; !matched && d <= kHeaderToleranceAfter - 1;
         ++d) {
      const std::int64_t s = std::max<std::int64_t>(FPosition + d, 0);
      if (s >= static_cast<std::int64_t>(text.size())) break;
      matched = MatchHeader(text, static_cast<std::size_t>(s), after);
    }
  } else {
    matched = MatchHeader(text, 0, after);
  }
  if (!matched) {
    PDFWarn(fromFile ? "no object header at the listed offset: read as null"
                     : "no object header: read as null",
            FObjNum, fromFile ? FPosition : -1);
    FObj = store.NewNull();
    FDecodeError = true;
    return;
  }

  std::int64_t consumed = 0;
  TPDFObject* value = store.DecodeWithLength(text, consumed, static_cast<std::int64_t>(after) + 1);
  if (fromFile) {
    FLength = static_cast<std::int32_t>(
        std::min<std::int64_t>(consumed, std::numeric_limits<std::int32_t>::max()));
    // The value is parsed into the store: the text's pages may go (a large
    // array, such as the /Kids of a long document's root, spans many).
    FParent->ReleaseSourcePart(
        text.substr(after, static_cast<std::size_t>(std::max<std::int64_t>(consumed, 0))));
  }
  if (value->IsDictionary() && !(fromFile && FDecodeMode == 3))
    value = AttachStream(text, fromFile, after + static_cast<std::size_t>(consumed),
                         value->AsDictionaryObj());
  value->Own(FObjNum, FGenNum);
  FObj = value;
}

void TPDFIndObj::DecodeMember(std::optional<std::string_view> Member) {
  // The member is parsed where it lies in the decoded object stream; its
  // "N G obj" header is implied by the index, so nothing is matched (an
  // unusable stream or index gives null).
  TPDFStructure& store = FParent->FStructure;
  TPDFObject* value = nullptr;
  if (Member) {
    std::int64_t consumed = 0;
    value = store.DecodeWithLength(*Member, consumed, 1);
    if (value->IsDictionary())
      value = AttachStream(*Member, false, static_cast<std::size_t>(consumed),
                           value->AsDictionaryObj());
  } else {
    PDFWarnLazy(
        [&] {
          return "not found in object stream " + std::to_string(FObjStrNum) + ": read as null";
        },
        FObjNum);
    value = store.NewNull();
  }
  value->Own(FObjNum, FGenNum);
  FObj = value;
}

TPDFObject* TPDFIndObj::AttachStream(std::string_view Text, bool FromFile, std::size_t DictEnd,
                                     TPDFDictionary* Dict) {
  if (DictEnd > Text.size() || Text.size() - DictEnd < kMinStreamTail) return Dict;
  const std::size_t keyword = FindStreamKeyword(Text, FromFile, DictEnd);
  if (keyword == std::string_view::npos) return Dict;
  const std::size_t dataStart = StreamDataStart(Text, keyword);
  if (dataStart == std::string_view::npos) return Dict;
  TPDFObject* length = nullptr;
  if (!FindStreamLength(*Dict, length)) return Dict;

  std::size_t dataLen = 0;
  if (length == nullptr) {
    // No Length: the data runs to "endstream", line end included, and the
    // count found becomes the dictionary's Length.
    const std::size_t end = NextWord(Text, FromFile, "endstream", dataStart + 1);
    if (end == std::string_view::npos) return Dict;
    dataLen = end - dataStart;
    Dict->Add("Length", FParent->FStructure.NewNumeric(static_cast<double>(dataLen)));
  } else if (!LengthMeetsEndstream(Text, dataStart, *length->AsNumericObj(), dataLen)) {
    // A wrong Length: the data ends at the first "endstream".
    const std::size_t end = NextWord(Text, FromFile, "endstream", dataStart);
    const std::size_t endobj = NextWord(Text, FromFile, "endobj", dataStart);
    if (end == std::string_view::npos || (endobj != std::string_view::npos && endobj < end)) {
      PDFWarn("stream Length wrong and no endstream: the stream is dropped", FObjNum);
      return Dict;
    }
    dataLen = DataLengthBeforeEndstream(Text, dataStart, end);
    PDFWarn("stream Length wrong: the data is taken up to endstream", FObjNum);
  }
  return NewStreamOver(Text, FromFile, Dict, dataStart, dataLen);
}

std::size_t TPDFIndObj::FindStreamKeyword(std::string_view Text, bool FromFile,
                                          std::size_t DictEnd) {
  // The "stream" keyword, unless "endobj" comes first.
  if (!FromFile) {
    for (std::size_t i = DictEnd; i < Text.size(); ++i) {
      if (Text[i] == 's' && StartsAt(Text, i, "stream")) return i;
      if (Text[i] == 'e' && StartsAt(Text, i, "endobj")) break;
    }
    return std::string_view::npos;
  }
  // The usual layout, "stream" or "endobj" right after the dictionary, is
  // answered on the spot: listing the keywords of the whole file would cost
  // a pass over it for a document that only needs a few objects.
  std::size_t p = DictEnd;
  while (p < Text.size() && p - DictEnd <= kStreamKeywordSearch && IsWhite(Text[p])) ++p;
  if (p - DictEnd <= kStreamKeywordSearch && StartsAt(Text, p, "stream")) return p;
  if (StartsAt(Text, p, "endobj")) return std::string_view::npos;
  const std::int64_t s = FParent->NextKeyword(TPDFDocument::kwStream, DictEnd);
  const std::int64_t e = FParent->NextKeyword(TPDFDocument::kwEndobj, DictEnd);
  if (s >= 0 && (e < 0 || s < e) && static_cast<std::size_t>(s) - DictEnd <= kStreamKeywordSearch)
    return static_cast<std::size_t>(s);
  return std::string_view::npos;
}

std::size_t TPDFIndObj::StreamDataStart(std::string_view Text, std::size_t Keyword) {
  // After "stream": padding, then CR LF, CR or LF.
  std::size_t p = Keyword + 6;
  while (p < Text.size() && IsPad(Text[p])) ++p;
  if (StartsAt(Text, p, "\r\n")) return p + 2;
  if (p < Text.size() && (Text[p] == '\r' || Text[p] == '\n')) return p + 1;
  return std::string_view::npos;
}

bool TPDFIndObj::FindStreamLength(const TPDFDictionary& Dict, TPDFObject*& Length) {
  // Length, direct or through a reference; a reference to a missing object
  // (or to this object itself) counts as no Length.
  Length = Dict.FindValueByKeyName("Length", false);
  if (Length != nullptr && Length->IsIndRef()) {
    TPDFIndRef* ref = Length->AsIndRefObj();
    TPDFIndObj* target = FParent->FindObj(ref->ObjNum, ref->GenNum);
    Length = target == nullptr ? nullptr : target->GetObj();
  }
  if (Length != nullptr && !Length->IsNumeric()) return false;
  return Length != nullptr || FDecodeMode != 1;
}

bool TPDFIndObj::LengthMeetsEndstream(std::string_view Text, std::size_t DataStart,
                                      const TPDFNumeric& Length, std::size_t& DataLen) {
  // "endstream" after the Length bytes, past one line end (LF, CR, CR LF or
  // LF CR LF) and a little padding.
  const std::int64_t l = RoundHalfEvenToInt64(Length.AsDouble());
  if (l < 0 || static_cast<std::uint64_t>(l) > Text.size() - DataStart) return false;
  std::size_t q = DataStart + static_cast<std::size_t>(l);
  if (q < Text.size() && Text[q] == '\n') ++q;
  if (q < Text.size() && Text[q] == '\r') ++q;
  if (q < Text.size() && Text[q] == '\n') ++q;
  for (std::size_t pad = 0; pad < kEndstreamPadding && q < Text.size() && IsPad(Text[q]); ++pad)
    ++q;
  if (!StartsAt(Text, q, "endstream")) return false;
  DataLen = static_cast<std::size_t>(l);
  return true;
}

std::size_t TPDFIndObj::DataLengthBeforeEndstream(std::string_view Text, std::size_t DataStart,
                                                  std::size_t Endstream) {
  // Without the padding and the one line end before "endstream".
  std::size_t stop = Endstream;
  while (stop > DataStart && IsPad(Text[stop - 1])) --stop;
  if (stop > DataStart && Text[stop - 1] == '\n') --stop;
  if (stop > DataStart && Text[stop - 1] == '\r') --stop;
  if (stop > DataStart && Text[stop - 1] == '\n') --stop;
  return stop - DataStart;
}

std::size_t TPDFIndObj::NextWord(std::string_view Text, bool FromFile, std::string_view Word,
                                 std::size_t From) {
  // In the file the document's keyword lists answer; in an object's own
  // text a plain search does.
  if (!FromFile) return From > Text.size() ? std::string_view::npos : Text.find(Word, From);
  const TPDFDocument::TKeyword keyword = Word == "endobj"      ? TPDFDocument::kwEndobj
                                         : Word == "endstream" ? TPDFDocument::kwEndstream
                                                               : TPDFDocument::kwStream;
  const std::int64_t at = FParent->NextKeyword(keyword, static_cast<std::int64_t>(From));
  return at < 0 ? std::string_view::npos : static_cast<std::size_t>(at);
}

TPDFStream* TPDFIndObj::NewStreamOver(std::string_view Text, bool FromFile, TPDFDictionary* Dict,
                                      std::size_t DataStart, std::size_t DataLen) {
  TPDFStructure& store = FParent->FStructure;
  TPDFStream* stream = nullptr;
  if (FromFile) {
    // Read from the file: the data stays in the document's file bytes.
    stream = store.NewStreamWithDict(std::string(), Dict);
    stream->SetStreamView(Text.substr(DataStart, DataLen), FParent->FSourceBytes.get());
  } else {
    stream = store.NewStreamWithDict(std::string(Text.substr(DataStart, DataLen)), Dict);
  }
  stream->Dictionary()->Add("Length", store.NewNumeric(static_cast<double>(DataLen)));
  return stream;
}
