// TPDFStream::GetDecodedStream and the filter chain: /Filter names applied in
// order, each with its entry of /DecodeParms (or /DP).
#include "reading/CorvidPDFLibraryStreamDecode.h"

#include <algorithm>
#include <limits>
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
  TPDFStructure* store = Stream.Owner();
  for (const FilterStep& step : steps) {
    if (store) {
      MaxOutput = store->DecodeRoom(MaxOutput);
      if (MaxOutput == 0) {
        store->SpendDecoded(0);
        return {};
      }
    }
    switch (step.kind) {
      case FilterKind::kFlate:
        data = FlateDecode(data, ReadParms(resolver, step.parms), MaxOutput);
        break;
      case FilterKind::kRunLength:
        data = RunLengthDecode(data, MaxOutput);
        break;
      case FilterKind::kAscii85:
        data = ASCII85Decode(data, MaxOutput);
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
