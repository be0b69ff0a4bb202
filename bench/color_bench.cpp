// Cost of the colour road of the interpreter: evaluating tint transforms
// (calculator and sampled functions), running colour operators through the
// handler, and skipping inline images with the reader.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "content/CorvidPDFLibraryColor.h"
#include "content/CorvidPDFLibraryFunction.h"
#include "content/CorvidPDFLibraryInlineImage.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

struct Objects : TPDFObjectResolver {
  Objects() { store.OnIndObjLookup = this; }
  Objects(const Objects&) = delete;
  Objects& operator=(const Objects&) = delete;
  TPDFObject* IndObjLookup(std::int32_t n, std::int32_t) override {
    auto it = numbered.find(n);
    return it == numbered.end() ? nullptr : it->second;
  }
  TPDFStream* Stream(const std::string& dict, const std::string& data) {
    return store.NewStreamWithDict(data, store.Decode(dict)->AsDictionaryObj());
  }
  TPDFStructure store;
  std::map<std::int32_t, TPDFObject*> numbered;
};

void BM_CalculatorTint(benchmark::State& state) {
  Objects o;
  auto f = TKPLFunction::Load(
      o.Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] >>",
               "{ dup 0.5 gt { 0.5 sub 2 mul 0 exch 1 0 } { 2 mul 0 0 3 -1 roll 0 } ifelse }"));
  std::vector<double> out;
  double x = 0;
  for (auto _ : state) {
    double in[1] = {x};
    f->Evaluate(in, out);
    benchmark::DoNotOptimize(out.data());
    x = x > 1 ? 0 : x + 0.001;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CalculatorTint);

// A 3-input, 3-output table of 17^3 points, 8 bits: 8 corners per output.
void BM_SampledLookup(benchmark::State& state) {
  Objects o;
  std::string samples(17 * 17 * 17 * 3, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>(i * 7);
  auto f = TKPLFunction::Load(
      o.Stream("<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1] /Size [17 17 17] "
               "/BitsPerSample 8 >>",
               samples));
  std::vector<double> out;
  double x = 0;
  for (auto _ : state) {
    double in[3] = {x, 1 - x, x / 2};
    f->Evaluate(in, out);
    benchmark::DoNotOptimize(out.data());
    x = x > 1 ? 0 : x + 0.001;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SampledLookup);

class Operands : public TKPLOperandSource {
 public:
  double PopNumber() override { return 0.25; }
  std::string PopOperand() override { return "/Spot"; }
};

// cs + sc on a Separation space, then rg, then the text colour record.
void BM_ColorOperators(benchmark::State& state) {
  Objects o;
  o.numbered[20] =
      o.store.Decode("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>");
  TPDFDictionary* res =
      o.store.Decode("<< /ColorSpace << /Spot [/Separation /Gold /DeviceCMYK 20 0 R] >> >>")
          ->AsDictionaryObj();
  TKPLColorHandler handler;
  TPDFColorState cs;
  Operands ops;
  for (auto _ : state) {
    handler.Execute("cs", ops, cs, res, false);
    handler.Execute("sc", ops, cs, res, false);
    benchmark::DoNotOptimize(MakeTextColor(cs, true));
    handler.Execute("rg", ops, cs, res, false);
    benchmark::DoNotOptimize(MakeTextColor(cs, false));
  }
  state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_ColorOperators);

// The device colour operators a LuaTeX document repeats by the hundred
// thousand: an rg/RG pair, then g/G.
void BM_DeviceColorOperators(benchmark::State& state) {
  TKPLColorHandler handler;
  TPDFColorState cs;
  Operands ops;
  for (auto _ : state) {
    handler.Execute("rg", ops, cs, nullptr, false);
    handler.Execute("RG", ops, cs, nullptr, false);
    handler.Execute("g", ops, cs, nullptr, false);
    handler.Execute("G", ops, cs, nullptr, false);
    benchmark::DoNotOptimize(cs.FillColor);
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_DeviceColorOperators);

// Skipping a 1 MB image: unfiltered (size from W H BPC), Flate (inflated to
// its end), and with a named colour space (searched for EI).
void BM_InlineImage(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  std::string pixels(1 << 20, '\0');
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>((i * 31) >> 3);
  std::string dict = "/W 1024 /H 1024 /BPC 8 /CS /G";
  std::string data = pixels;
  if (kind == 1) {
    uLongf size = compressBound(static_cast<uLong>(pixels.size()));
    data.assign(size, '\0');
    compress2(reinterpret_cast<Bytef*>(data.data()), &size,
              reinterpret_cast<const Bytef*>(pixels.data()), static_cast<uLong>(pixels.size()), 6);
    data.resize(size);
    dict += " /F /Fl";
  } else if (kind == 2) {
    dict = "/W 1024 /H 1024 /BPC 8 /CS /CS0";
  }
  const std::string content = "BI " + dict + " ID " + data + " EI Q";
  for (auto _ : state) benchmark::DoNotOptimize(ReadInlineImage(content, 2).EndPos);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_InlineImage)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
