// Font collection costs: analysing a CID font with a large ToUnicode CMap and
// a simple font with an embedded Type 1 program (stored plain and
// Flate-compressed), and decoding shown strings
// (codes per second) through a simple font and through an Identity-H font
// whose ToUnicode CMap has 20,000 entries.
//
//   build/bench/bench_font_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "fonts/CorvidPDFLibraryFontRasterizer.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

constexpr int kToUnicodeEntries = 20000;

// A ToUnicode CMap of kToUnicodeEntries codes from 0x0100: single codes in
// bfchar sections of 100 (the most a section may hold), mapped to CJK
// ideographs.
std::string LargeToUnicode() {
  std::string t =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n/CMapName /Big def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  char line[32];
  for (int i = 0; i < kToUnicodeEntries; ++i) {
    if (i % 100 == 0) t += "100 beginbfchar\n";
    std::snprintf(line, sizeof line, "<%04X> <%04X>\n", 0x100 + i, 0x4E00 + i);
    t += line;
    if (i % 100 == 99) t += "endbfchar\n";
  }
  return t + "endcmap end end\n";
}

// Font objects of one benchmark, looked up by number.
class TFontObjects : public TPDFObjectResolver {
 public:
  TFontObjects() { Store.OnIndObjLookup = this; }
  TFontObjects(const TFontObjects&) = delete;
  TFontObjects& operator=(const TFontObjects&) = delete;
  TPDFObject* IndObjLookup(std::int32_t ObjNum, std::int32_t) override {
    auto it = Objects.find(ObjNum);
    return it == Objects.end() ? nullptr : it->second;
  }
  void Put(std::int32_t ObjNum, const std::string& Text) { Objects[ObjNum] = Store.Decode(Text); }
  void PutStream(std::int32_t ObjNum, const std::string& Data) {
    Objects[ObjNum] = Store.NewStream(Data, false);
  }
  TPDFIndRef* Ref(std::int32_t ObjNum) { return Store.NewIndirectRef(ObjNum, 0); }

  TPDFStructure Store;
  std::map<std::int32_t, TPDFObject*> Objects;
};

// Object 1: an Identity-H font over a CIDFontType2 with /W, and the large
// ToUnicode CMap.
void BuildCIDFont(TFontObjects& O) {
  O.Put(1,
        "<< /Subtype /Type0 /BaseFont /Big /Encoding /Identity-H /DescendantFonts [2 0 R] "
        "/ToUnicode 3 0 R >>");
  O.Put(2,
        "<< /Subtype /CIDFontType2 /BaseFont /Big /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Identity) /Supplement 0 >> /DW 1000 /W [256 [500 600 700] 300 20000 "
        "880] >>");
  O.PutStream(3, LargeToUnicode());
}

// Object 1: a Type 1 font with an embedded program from the test data,
// stored as it is or (as PDF producers embed it) Flate-compressed.
bool BuildType1Font(TFontObjects& O, bool Compress = false) {
  std::ifstream in(GLEANER_SOURCE_DIR "/tests/data/fonts/camlidl-cmr8.t1", std::ios::binary);
  std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (program.empty()) return false;
  if (Compress) {
    std::mt19937 rng(11);
    for (int i = 0; i < 40000; ++i) program += static_cast<char>(rng());
  }
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += std::to_string(300 + c) + " ";
  O.Put(1, "<< /Subtype /Type1 /BaseFont /CMR8 /FirstChar 32 /LastChar 126 /Widths [" + widths +
               "] /FontDescriptor 2 0 R >>");
  O.Put(2, "<< /Flags 4 /Ascent 694 /Descent -194 /FontFile 3 0 R >>");
  O.Objects[3] = O.Store.NewStream(program, Compress);
  return true;
}

void BM_AnalyseCIDFontLargeToUnicode(benchmark::State& state) {
  TFontObjects o;
  BuildCIDFont(o);
  for (auto _ : state) {
    TPDFFontCollection fonts;
    fonts.SetInstallFonts(true);
    fonts.GetFontData(o.Ref(1));
    benchmark::DoNotOptimize(fonts.FoundFontData());
  }
  state.counters["entries"] = kToUnicodeEntries;
}
BENCHMARK(BM_AnalyseCIDFontLargeToUnicode)->Unit(benchmark::kMillisecond);

// Analyses the Type 1 font of tests/data/fonts; with `compressed` its program
// is Flate-compressed and grown by 40 KB of encrypted-looking bytes, the size
// of a real font's glyph procedures, so only the beginning of the program
// (clear text and the start of the encrypted part) is inflated and decrypted.
void AnalyseType1Font(benchmark::State& state, bool compressed) {
  TFontObjects o;
  if (!BuildType1Font(o, compressed)) {
    state.SkipWithError("tests/data/fonts/camlidl-cmr8.t1 not found");
    return;
  }
  for (auto _ : state) {
    TPDFFontCollection fonts;
    fonts.SetInstallFonts(true);
    fonts.GetFontData(o.Ref(1));
    benchmark::DoNotOptimize(fonts.FoundFontData());
  }
}

void BM_AnalyseType1Embedded(benchmark::State& state) { AnalyseType1Font(state, false); }
BENCHMARK(BM_AnalyseType1Embedded)->Unit(benchmark::kMicrosecond);

void BM_AnalyseType1EmbeddedFlate(benchmark::State& state) { AnalyseType1Font(state, true); }
BENCHMARK(BM_AnalyseType1EmbeddedFlate)->Unit(benchmark::kMicrosecond);

void BM_DecodeSimpleFont(benchmark::State& state) {
  TFontObjects o;
  o.Put(1, "<< /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>");
  TPDFFontCollection fonts;
  fonts.SetInstallFonts(true);
  fonts.GetFontData(o.Ref(1));
  std::mt19937 rng(7);
  std::string shown(4096, ' ');
  for (char& c : shown) c = static_cast<char>(32 + rng() % 95);
  std::vector<TPDFDecodedCode> codes;
  for (auto _ : state) {
    fonts.DecodeShownText(shown, codes);
    benchmark::DoNotOptimize(codes.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * shown.size()));
}
BENCHMARK(BM_DecodeSimpleFont);

void BM_DecodeIdentityH20000ToUnicode(benchmark::State& state) {
  TFontObjects o;
  BuildCIDFont(o);
  TPDFFontCollection fonts;
  fonts.SetInstallFonts(true);
  fonts.GetFontData(o.Ref(1));
  std::mt19937 rng(7);
  std::string shown;
  for (int i = 0; i < 2048; ++i) {
    const std::uint32_t code = 0x100 + rng() % kToUnicodeEntries;
    shown += static_cast<char>(code >> 8);
    shown += static_cast<char>(code & 0xFF);
  }
  std::vector<TPDFDecodedCode> codes;
  for (auto _ : state) {
    fonts.DecodeShownText(shown, codes);
    benchmark::DoNotOptimize(codes.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * codes.size()));
}
BENCHMARK(BM_DecodeIdentityH20000ToUnicode);

}  // namespace

BENCHMARK_MAIN();
