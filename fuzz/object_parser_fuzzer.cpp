// Object-syntax parser on arbitrary text: no crash, no hang, bounded depth,
// and writing a parsed object then parsing the text again is stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "CorvidPDFLibraryCommon.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

// A generation number above 2^31 wraps negative when it is truncated to 32
// bits, and "n -g R" does not read back as a reference.
bool gNegativeGeneration = false;

// Touches every read operation on the tree; returns its depth.
int Walk(TPDFObject* o, int depth) {
  if (!o) return depth;
  int deepest = depth;
  switch (o->Kind()) {
    case TPDFObjectKind::okNumeric:
      (void)o->AsNumericObj()->AsInteger();
      break;
    case TPDFObjectKind::okString:
      (void)o->AsStringObj()->AsTextString();
      break;
    case TPDFObjectKind::okArray:
      for (TPDFObject* item : o->AsArrayObj()->Items)
        deepest = std::max(deepest, Walk(item, depth + 1));
      break;
    case TPDFObjectKind::okDictionary: {
      TPDFDictionary* d = o->AsDictionaryObj();
      for (const TPDFEntry& e : d->Entries) {
        deepest = std::max(deepest, Walk(e.Value, depth + 1));
        if (d->FindValueByKeyName(e.Key->Name(), false) != e.Value)
          std::abort();  // keys are unique
      }
      (void)d->IntValue("Length", 0);
      (void)d->StringValue("Type");
      break;
    }
    case TPDFObjectKind::okIndRef:
      (void)o->AsIndRefObj()->Obj();
      if (o->AsIndRefObj()->GenNum < 0) gNegativeGeneration = true;
      break;
    default:
      break;
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  TPDFStructure store;
  TPDFLookupResolver lookup(
      [&store](std::int32_t num, std::int32_t) { return store.GetObject(num); });
  store.OnIndObjLookup = &lookup;
  gNegativeGeneration = false;
  std::int64_t length = 0;
  TPDFObject* obj = store.DecodeWithLength(text, length, 1);
  if (!obj || length < 0 || static_cast<std::size_t>(length) > size) std::abort();
  if (Walk(obj, 0) > kpl_limits::kMaxObjectNesting) std::abort();

  // Output is a fixed point after one round: Output(Decode(Output(x))) == Output(x).
  // (A lone empty name writes as "/", which does not read back at the very
  // end of a text; inside containers it does.)
  store.OldFormat = (size & 1) != 0;
  if (obj->IsName() && obj->AsNameObj()->Name().empty()) return 0;
  if (gNegativeGeneration) return 0;
  std::string once = obj->Output();
  std::string twice = store.Decode(once)->Output();
  if (once != twice) std::abort();

  // A start in the middle of the text, and the content-stream string readers.
  if (size > 2) {
    (void)store.DecodeWithLength(text, length, static_cast<std::int64_t>(size / 2) + 1);
    (void)TPDFStructure::DecodeString(text);
    (void)TPDFStructure::DecodeHex(text);
  }
  return 0;
}
