// Security handler costs: decrypting stream data with RC4 and AES-128/256
// (per byte, through nettle), the revision-6 password hash (paid for every
// password check of an AES-256 file), and decrypting a document's worth of
// small strings with per-object keys.
//
//   bench_security_bench --benchmark_counter_table=true
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "reading/CorvidPDFLibraryAES.h"
#include "reading/CorvidPDFLibraryEncrypt.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

std::string Data(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + 7);
  return s;
}

void BM_RC4(benchmark::State& state) {
  const std::string data = Data(static_cast<std::size_t>(state.range(0)));
  const std::string key(16, 'k');
  for (auto _ : state) benchmark::DoNotOptimize(KPLRC4(key, data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RC4)->Arg(1 << 10)->Arg(1 << 20);

void BM_AESDecryptPDF(benchmark::State& state) {
  const std::size_t keyBytes = static_cast<std::size_t>(state.range(1));
  const std::string key(keyBytes, 'k');
  // IV + cipher text; the padding will not check out, the work is the same.
  const std::string data = Data(16 + static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(KPLAESDecryptPDF(key, data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AESDecryptPDF)->Args({1 << 10, 16})->Args({1 << 20, 16})->Args({1 << 20, 32});

void BM_Ver6Hash(benchmark::State& state) {
  const std::string password(static_cast<std::size_t>(state.range(0)), 'p');
  const std::string udata(48, 'u');
  for (auto _ : state) {
    benchmark::DoNotOptimize(kpl_security::CalculateVer6Hash(password, "saltsalt", udata));
  }
}
BENCHMARK(BM_Ver6Hash)->Arg(0)->Arg(127);

// 10,000 objects of one string each, each with its own object key (RC4
// 128-bit), as a whole-document decryption of a text-heavy file does.
void BM_DecryptObjects(benchmark::State& state) {
  const std::string fileKey(16, 'f');
  for (auto _ : state) {
    state.PauseTiming();
    TPDFStructure store;
    std::vector<TPDFObject*> values;
    for (int i = 0; i < 10000; ++i) values.push_back(store.Decode("<< /T (some title text) >>"));
    TKPLStandardSecurity sec;
    state.ResumeTiming();
    for (int i = 0; i < 10000; ++i) {
      sec.DecryptValue(values[i], kpl_security::ComputeObjectKey(fileKey, i + 1, 0, false));
    }
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_DecryptObjects)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
