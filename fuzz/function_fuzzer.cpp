// PDF functions and colour spaces built from object text: loading ends on
// every input (reference loops, deep nesting, huge sample grids), and
// evaluating or converting never crashes and stays in range.
//
// Input: objects separated by lines holding only "@"; the i-th (from 1)
// answers "i 0 R". An object whose text contains "stream\n" becomes a
// stream: the dictionary before it, the bytes after it as its data.
// Object 1 is loaded as a function and as a colour space; the colour
// operators then run over all objects as named colour spaces /C1, /C2, ...
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "content/CorvidPDFLibraryColor.h"
#include "content/CorvidPDFLibraryFunction.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

class FuzzOperands : public TKPLOperandSource {
 public:
  double PopNumber() override { return Next++ % 5 * 0.25; }
  std::string PopOperand() override { return Next++ % 2 ? "/C1" : "/C2"; }
  unsigned Next = 0;
};

void CheckUnit(double v) {
  if (!(v >= 0 && v <= 1)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  TPDFStructure store;
  std::map<std::int32_t, TPDFObject*> objects;
  TPDFLookupResolver lookup([&](std::int32_t num, std::int32_t) -> TPDFObject* {
    auto it = objects.find(num);
    return it == objects.end() ? nullptr : it->second;
  });
  store.OnIndObjLookup = &lookup;
  std::int32_t count = 0;
  for (std::size_t start = 0; start <= input.size() && count < 64;) {
    std::size_t end = input.find("\n@\n", start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view part = input.substr(start, end - start);
    TPDFObject* obj = nullptr;
    std::size_t s = part.find("stream\n");
    if (s != std::string_view::npos) {
      TPDFObject* dict = store.Decode(part.substr(0, s));
      if (dict->IsDictionary())
        obj = store.NewStreamWithDict(std::string(part.substr(s + 7)), dict->AsDictionaryObj());
    }
    if (!obj) obj = store.Decode(part);
    objects[++count] = obj;
    start = end + 3;
  }
  TPDFObject* first = objects[1];

  if (auto f = TKPLFunction::Load(first)) {
    std::vector<double> in(f->InputCount()), out;
    for (double x : {-1.0, 0.0, 0.3, 0.5, 1.0, 1e300}) {
      for (double& v : in) v = x;
      f->Evaluate(in, out);
      if (out.size() != f->OutputCount()) std::abort();
      for (double v : out)
        if (!std::isfinite(v)) std::abort();
    }
  }
  if (auto cs = TKPLColorSpace::Load(first)) {
    std::vector<double> comps(cs->ComponentCount());
    for (double x : {-1.0, 0.0, 0.5, 1.0, 300.0}) {
      for (double& v : comps) v = x;
      TKPLRGB rgb;
      if (cs->ToRGB(comps, rgb))
        for (double v : rgb) CheckUnit(v);
      TPDFCMYKColor cmyk;
      if (cs->ToCMYK(comps, cmyk))
        for (double v : {cmyk.Cyan, cmyk.Magenta, cmyk.Yellow, cmyk.Black}) CheckUnit(v);
    }
  }

  // The colour operators over the objects as named spaces.
  TPDFDictionary* spaces = store.NewDictionary();
  for (const auto& [num, obj] : objects)
    spaces->Add("C" + std::to_string(num), store.NewIndirectRef(num, 0));
  TPDFDictionary* resources = store.NewDictionary();
  resources->Add("ColorSpace", spaces);
  resources->Add("Pattern", spaces);
  TKPLColorHandler handler;
  TPDFColorState state;
  FuzzOperands ops;
  for (const char* op : {"cs", "sc", "scn", "CS", "SC", "cs", "scn", "sh", "k", "sc"}) {
    handler.Execute(op, ops, state, resources, false);
    const TPDFTextColor t = MakeTextColor(state, ops.Next % 2 != 0);
    if (t.HexColor.size() != 7 && t.HexColor.size() != 8) std::abort();
    if (state.FillColor > 0xFFFFFF || state.StrokeColor > 0xFFFFFF) std::abort();
  }
  return 0;
}
