// TPDFStream::GetDecodedStream and the filter chain: /Filter names applied in
// order, each with its entry of /DecodeParms (or /DP).
#include "reading/CorvidPDFLibraryStreamDecode.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "CorvidPDFLibraryDiagnostics.h"
#include "reading/CorvidPDFLibraryAscii85.h"
#include "reading/CorvidPDFLibraryFlate.h"
#include "reading/CorvidPDFLibraryLZW.h"
#include "reading/CorvidPDFLibraryLexer.h"

namespace {

// Predictors from this value on change the inflated bytes (2: TIFF).
constexpr std::int32_t kPredictorTiff = 2;
// Room kept behind data appended by AppendDecodedStream: its callers add a
// separator or a closing line, and a few bytes must not move megabytes.
constexpr std::size_t kAppendHeadroom = 16;
// EarlyChange default of LZWDecode: the code width grows one code early.
constexpr std::int32_t kDefaultEarlyChange = 1;

enum class FilterKind { kFlate, kRunLength, kAscii85, kAsciiHex, kLzw, kPassThrough };

FilterKind KindOf(std::string_view name) {
  if (name == "FlateDecode" || name == "Fl") return FilterKind::kFlate;
  if (name == "RunLengthDecode" || name == "RL") return FilterKind::kRunLength;
  if (name == "ASCII85Decode" || name == "A85") return FilterKind::kAscii85;
  if (name == "ASCIIHexDecode" || name == "AHx") return FilterKind::kAsciiHex;
  if (name == "LZWDecode" || name == "LZW") return FilterKind::kLzw;
  // Image codecs (DCT, CCITT fax, JBIG2, JPX), Crypt and unknown names: the
  // data passes on unchanged.
  return FilterKind::kPassThrough;
}

// A filter that passes its data on by design: the image codecs and Crypt.
bool IsKnownPassThrough(std::string_view name) {
  static constexpr std::string_view kNames[] = {"DCTDecode",   "DCT",       "CCITTFaxDecode", "CCF",
                                                "JBIG2Decode", "JPXDecode", "Crypt"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

class ChainResolver {
 public:
  explicit ChainResolver(TPDFObjectResolver* lookup) : lookup_(lookup) {}

  // One reference level followed.
  TPDFObject* Resolve(TPDFObject* obj) const {
    if (obj == nullptr || !obj->IsIndRef()) return obj;
    TPDFIndRef* ref = obj->AsIndRefObj();
    if (lookup_ != nullptr) return lookup_->IndObjLookup(ref->ObjNum, ref->GenNum);
    return ref->Obj();
  }

  TPDFObject* Value(const TPDFDictionary& dict, std::string_view key) const {
    return Resolve(dict.FindValueByKeyName(key, false));
  }

  // A numeric value (one reference followed) rounded to an integer, else
  // Default.
  std::int32_t Int(const TPDFDictionary* dict, std::string_view key, std::int32_t def) const {
    if (dict == nullptr) return def;
    TPDFObject* v = Value(*dict, key);
    if (v == nullptr || !v->IsNumeric()) return def;
    return v->AsNumericObj()->AsInteger();
  }

 private:
  TPDFObjectResolver* lookup_;
};

TPDFFlateParms ReadParms(const ChainResolver& r, const TPDFDictionary* parms) {
  TPDFFlateParms p;
  p.Predictor = r.Int(parms, "Predictor", p.Predictor);
  p.Colors = r.Int(parms, "Colors", p.Colors);
  p.BitsPerComponent = r.Int(parms, "BitsPerComponent", p.BitsPerComponent);
  p.Columns = r.Int(parms, "Columns", p.Columns);
  return p;
}

struct FilterStep {
  FilterKind kind;
  TPDFDictionary* parms;  // may be null
  std::string_view name;  // as the stream names it (kept by the store)
};

std::vector<FilterStep> CollectSteps(TPDFDictionary& dict, const ChainResolver& r) {
  std::vector<FilterStep> steps;
  TPDFObject* filter = r.Value(dict, "Filter");
  if (filter == nullptr) return steps;

  // Decode parameters parallel to the filters; the array's own references
  // are not followed.
  TPDFObject* parms = dict.FindValueByKeyName("DecodeParms", false);
  if (parms == nullptr) parms = dict.FindValueByKeyName("DP", false);
  parms = r.Resolve(parms);
  auto parmsAt = [&](std::int32_t i) -> TPDFDictionary* {
    if (parms == nullptr) return nullptr;
    if (parms->IsDictionary()) return i == 0 ? parms->AsDictionaryObj() : nullptr;
    if (parms->IsArray()) {
      TPDFObject* item = parms->AsArrayObj()->GetItem(i);
      return item != nullptr ? item->AsDictionaryObj() : nullptr;
    }
    return nullptr;
  };

  if (filter->IsName()) {
    const std::string& name = filter->AsNameObj()->Name();
    steps.push_back({KindOf(name), parmsAt(0), name});
  } else if (filter->IsArray()) {
    TPDFArray* list = filter->AsArrayObj();
    for (std::int32_t i = 0; i < list->Count(); ++i) {
      if (steps.size() >= static_cast<std::size_t>(kpl_limits::kMaxStreamFilters)) {
        PDFWarnLazy([] {
          return "more than " + std::to_string(kpl_limits::kMaxStreamFilters) +
                 " filters: the rest are not applied";
        });
        break;
      }
      TPDFObject* item = r.Resolve(list->GetItem(i));
      if (item == nullptr || !item->IsName()) continue;
      const std::string& name = item->AsNameObj()->Name();
      steps.push_back({KindOf(name), parmsAt(i), name});
    }
  }
  return steps;
}

// One FlateDecode and no predictor that changes the inflated bytes: a
// prefix of zlib's output, or zlib's output appended elsewhere, is exact.
bool IsPlainFlate(const std::vector<FilterStep>& Steps, const ChainResolver& Resolver) {
  return Steps.size() == 1 && Steps[0].kind == FilterKind::kFlate &&
         ReadParms(Resolver, Steps[0].parms).Predictor < kPredictorTiff;
}

// Applies Steps to Data in order, every step's output cut at MaxOutput and
// at what the document may still decode (MaxOutput keeps the last bound
// used). Data is empty when the document's budget ran out.
void RunSteps(std::string& data, std::span<const FilterStep> steps, const ChainResolver& resolver,
              TPDFStructure* store, std::size_t& MaxOutput) {
  for (const FilterStep& step : steps) {
    if (store) {
      MaxOutput = store->DecodeRoom(MaxOutput);
      if (MaxOutput == 0) {
        store->SpendDecoded(0);
        data.clear();
        return;
      }
    }
    switch (step.kind) {
      case FilterKind::kFlate:
        data = kpl_filters::FlateDecode(data, ReadParms(resolver, step.parms), MaxOutput);
        break;
      case FilterKind::kRunLength:
        data = kpl_filters::RunLengthDecode(data, MaxOutput);
        break;
      case FilterKind::kAscii85:
        data = kpl_filters::ASCII85Decode(data, MaxOutput);
        break;
      case FilterKind::kAsciiHex:
        // Read as hex operands are: letters and digits kept, a pair that is
        // no hex gives 0, and the ">" end marker and all else dropped.
        data = kpl_lex::DecodeHexBody(data, kpl_lex::kContentRules.HexJunk);
        break;
      case FilterKind::kLzw: {
        TPDFLZWDecompressor lzw;
        lzw.SetEarlyChange(resolver.Int(step.parms, "EarlyChange", kDefaultEarlyChange) != 0);
        lzw.SetMaxOutput(MaxOutput);
        data = lzw.Decompress(data, ReadParms(resolver, step.parms));
        break;
      }
      case FilterKind::kPassThrough:
        if (!IsKnownPassThrough(step.name))
          PDFWarnLazy([&] {
            return "unknown filter /" + std::string(step.name) + ": data passed on undecoded";
          });
        break;
    }
    if (store) store->SpendDecoded(data.size());
  }
}

}  // namespace

namespace kpl_filters {

std::string DecodeStreamData(TPDFStream& Stream, TPDFObjectResolver* Lookup,
                             std::size_t MaxOutput) {
  const TPDFWarnObjectScope warnObject(Stream.IndObjNum());
  TPDFDictionary* dict = Stream.Dictionary();
  const ChainResolver resolver(Lookup);
  const std::vector<FilterStep> steps =
      dict != nullptr ? CollectSteps(*dict, resolver) : std::vector<FilterStep>();
  if (steps.empty()) {
    // Deferred data is produced for this caller, not stored in the stream.
    if (!Stream.HasDeferredData()) {
      std::string data(Stream.Stream());
      Stream.ReleaseBorrowed();
      return data;
    }
    std::string data;
    Stream.AppendDecodedStream(data, std::numeric_limits<std::size_t>::max());
    return data;
  }

  std::string data(Stream.Stream());
  Stream.ReleaseBorrowed();
  RunSteps(data, steps, resolver, Stream.Owner(), MaxOutput);
  return data;
}

std::string DecodeStreamDataUntil(TPDFStream& Stream, const TKPLInflatedEnough& Enough,
                                  std::size_t MaxOutput) {
  if (TPDFDictionary* dict = Stream.Dictionary()) {
    const ChainResolver resolver(nullptr);
    const std::vector<FilterStep> steps = CollectSteps(*dict, resolver);
    if (IsPlainFlate(steps, resolver)) {
      TPDFStructure* store = Stream.Owner();
      if (store) MaxOutput = store->DecodeRoom(MaxOutput);
      std::string data = MaxOutput ? FlateDecodeUntil(Stream.Stream(), Enough, MaxOutput) : "";
      Stream.ReleaseBorrowed();
      if (store) store->SpendDecoded(data.size());
      return data;
    }
  }
  return DecodeStreamData(Stream, nullptr, MaxOutput);
}

}  // namespace kpl_filters

void TPDFStream::AppendDecodedStream(std::string& Out, std::size_t MaxSize) {
  if (Out.size() >= MaxSize) return;
  const ChainResolver resolver(nullptr);
  const std::vector<FilterStep> steps =
      FDictionary != nullptr ? CollectSteps(*FDictionary, resolver) : std::vector<FilterStep>();
  if (steps.empty() && FDeferred) {
    FDeferred->AppendTo(Out, MaxSize);
    return;
  }
  const std::size_t room = MaxSize - Out.size();
  if (steps.empty()) {
    const std::string_view data = Stream();
    Out.append(data.substr(0, room));
    ReleaseBorrowed();
    return;
  }
  if (IsPlainFlate(steps, resolver)) {
    const TPDFWarnObjectScope warnObject(IndObjNum());
    // Inflating less than the whole gives the same bytes, cut.
    // The file's pages under the data are given back before the output is
    // assembled, when a large page's content is largest.
    std::size_t max = std::min(room, kpl_limits::kMaxDecodedStreamBytes);
    if (FOwner) max = FOwner->DecodeRoom(max);
    const std::size_t before = Out.size();
    if (max > 0)
      kpl_filters::InflateAppend(Stream(), Out, max, kAppendHeadroom,
                                 [this] { ReleaseBorrowed(); });
    if (FOwner) FOwner->SpendDecoded(Out.size() - before);
    return;
  }
  const std::string data = kpl_filters::DecodeStreamData(*this, nullptr);
  Out.append(data, 0, std::min(room, data.size()));
}

void TPDFStructure::SpendDecoded(std::size_t Bytes) {
  FDecodeLeft -= std::min<std::uint64_t>(Bytes, FDecodeLeft);
  if (FDecodeLeft == 0 && !FDecodeWarned) {
    FDecodeWarned = true;
    PDFWarn("decoded bytes beyond the document's budget: later streams read as failing");
  }
}

std::string TPDFStream::GetDecodedStream() { return kpl_filters::DecodeStreamData(*this, nullptr); }

std::string TPDFStream::GetDecodedStreamWithLookup(TPDFObjectResolver& Lookup) {
  return kpl_filters::DecodeStreamData(*this, &Lookup);
}

// ---------------------------------------------------------------------------
// Decoded data read piece by piece

namespace {

// zlib counts in 32-bit units; longer inputs are handed over in pieces.
constexpr std::size_t kZlibMaxPiece = std::numeric_limits<uInt>::max();

// Bytes in memory handed out in pieces: data decoded whole, or a stream's
// own bytes (whose lender is told once they have all been read).
class TBytesReader : public TKPLByteReader {
 public:
  TBytesReader(std::string Owned, std::size_t MaxSize) : FOwned(std::move(Owned)) {
    FBytes = std::string_view(FOwned).substr(0, MaxSize);
  }
  TBytesReader(std::string_view Borrowed, const TPDFStream* Lender)
      : FBytes(Borrowed), FLender(Lender) {}
  ~TBytesReader() override { Release(); }
  TBytesReader(const TBytesReader&) = delete;
  TBytesReader& operator=(const TBytesReader&) = delete;

  std::size_t ReadTo(std::string& Out, std::size_t Max) override {
    const std::size_t n = std::min(Max, FBytes.size() - FPos);
    Out.append(FBytes.substr(FPos, n));
    FPos += n;
    if (FPos == FBytes.size()) Release();
    return n;
  }

 private:
  void Release() {
    if (FLender != nullptr) FLender->ReleaseBorrowed();
    FLender = nullptr;
  }
  std::string FOwned;
  std::string_view FBytes;
  std::size_t FPos = 0;
  const TPDFStream* FLender = nullptr;
};

// A FlateDecode inflated as its reader asks: the bytes, the bound and the
// trail lines of InflateAppend, without the whole output in memory.
class TInflateReader : public TKPLByteReader {
 public:
  // Inflates Owned, or the stream's own bytes when Owned is empty and
  // FromStream is set; at most MaxOutput bytes, each counted against the
  // document's budget as it is produced.
  TInflateReader(TPDFStream& Stream, std::string Owned, bool FromStream, std::size_t MaxOutput)
      : FStore(Stream.Owner()),
        FObjNum(Stream.IndObjNum()),
        FOwned(std::move(Owned)),
        FMax(MaxOutput) {
    FInput = FromStream ? Stream.Stream() : std::string_view(FOwned);
    FLender = FromStream ? &Stream : nullptr;
    FStarted = inflateInit(&FZ) == Z_OK;
    if (!FStarted) Finish();
  }
  ~TInflateReader() override { Finish(); }
  TInflateReader(const TInflateReader&) = delete;
  TInflateReader& operator=(const TInflateReader&) = delete;

  std::size_t ReadTo(std::string& Out, std::size_t Max) override {
    if (FDone) return 0;
    const TPDFWarnObjectScope warnObject(FObjNum);
    if (FTotal >= FMax) {
      if (FMax > 0)
        PDFWarnLazy([&] { return "Flate data cut at the bound of " + std::to_string(FMax) + " bytes"; });
      if (FStore && FMax == 0) FStore->SpendDecoded(0);
      Finish();
      return 0;
    }
    std::size_t want = std::min({Max, FMax - FTotal, kZlibMaxPiece});
    // Other streams decoded meanwhile (forms) spend the same budget.
    if (FStore) want = FStore->DecodeRoom(want);
    if (want == 0) {
      FStore->SpendDecoded(0);
      Finish();
      return 0;
    }
    const std::size_t before = Out.size();
    Out.resize(before + want);
    std::size_t produced = 0;
    while (produced == 0 && !FDone) {
      if (FZ.avail_in == 0 && FInPos < FInput.size()) {
        const std::size_t piece = std::min(FInput.size() - FInPos, kZlibMaxPiece);
        FZ.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(FInput.data() + FInPos));
        FZ.avail_in = static_cast<uInt>(piece);
        FInPos += piece;
      }
      FZ.next_out = reinterpret_cast<Bytef*>(Out.data() + before);
      FZ.avail_out = static_cast<uInt>(want);
      const uInt inBefore = FZ.avail_in;
      const int ret = inflate(&FZ, Z_NO_FLUSH);
      produced = want - FZ.avail_out;
      const bool stalled = produced == 0 && FZ.avail_in == inBefore;
      const std::size_t total = FTotal + produced;
      if (ret == Z_STREAM_END) {
        FDone = true;
      } else if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR) {
        WarnStop(ret == Z_NEED_DICT ? "asks for a preset dictionary" : "corrupt", total);
        FDone = true;
      } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
        // Memory or stream-state failure: what was handed out stays.
        WarnStop("not inflated (zlib failure)", 0);
        FDone = true;
      } else if (FZ.avail_out != 0 && ((FZ.avail_in == 0 && FInPos >= FInput.size()) || stalled)) {
        WarnStop("ends before its end mark", total);
        FDone = true;
      }
    }
    Out.resize(before + produced);
    FTotal += produced;
    if (FStore) FStore->SpendDecoded(produced);
    if (FZ.avail_in == 0 && FInPos >= FInput.size()) ReleaseInput();
    if (FDone) Finish();
    return produced;
  }

 private:
  static void WarnStop(const char* Why, std::size_t Inflated) {
    PDFWarnLazy([&] {
      return std::string("Flate data ") + Why + ": " + std::to_string(Inflated) +
             " bytes inflated, the rest lost";
    });
  }
  void ReleaseInput() {
    if (FLender != nullptr) FLender->ReleaseBorrowed();
    FLender = nullptr;
  }
  void Finish() {
    FDone = true;
    if (FStarted) inflateEnd(&FZ);
    FStarted = false;
    ReleaseInput();
    std::string().swap(FOwned);
    FInput = {};
  }

  TPDFStructure* FStore;
  std::int32_t FObjNum;
  std::string FOwned;
  std::string_view FInput;
  std::size_t FInPos = 0;
  const TPDFStream* FLender = nullptr;
  z_stream FZ{};
  bool FStarted = false;
  bool FDone = false;
  std::size_t FMax;
  std::size_t FTotal = 0;
};

}  // namespace

std::unique_ptr<TKPLByteReader> TPDFStream::DecodedReader(std::size_t MaxSize) {
  const ChainResolver resolver(nullptr);
  const std::vector<FilterStep> steps =
      FDictionary != nullptr ? CollectSteps(*FDictionary, resolver) : std::vector<FilterStep>();
  if (steps.empty() && FDeferred) {
    if (std::unique_ptr<TKPLByteReader> reader = FDeferred->Reader(MaxSize)) return reader;
    std::string data;
    FDeferred->AppendTo(data, MaxSize);
    return std::make_unique<TBytesReader>(std::move(data), MaxSize);
  }
  if (steps.empty()) return std::make_unique<TBytesReader>(Stream().substr(0, MaxSize), this);
  const FilterStep& last = steps.back();
  if (last.kind != FilterKind::kFlate || ReadParms(resolver, last.parms).Predictor >= kPredictorTiff)
    return std::make_unique<TBytesReader>(kpl_filters::DecodeStreamData(*this, nullptr), MaxSize);

  // The steps before the last are decoded whole (their output is the
  // compressed data); the last inflates as it is read.
  const TPDFWarnObjectScope warnObject(IndObjNum());
  std::size_t max = kpl_limits::kMaxDecodedStreamBytes;
  std::string input;
  if (steps.size() > 1) {
    input = std::string(Stream());
    ReleaseBorrowed();
    RunSteps(input, std::span<const FilterStep>(steps).first(steps.size() - 1), resolver, FOwner,
             max);
  }
  max = std::min(max, MaxSize);
  if (FOwner) max = FOwner->DecodeRoom(max);
  return std::make_unique<TInflateReader>(*this, std::move(input), steps.size() == 1, max);
}
