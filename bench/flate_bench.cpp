// Flate decoding speed of kpl_filters::FlateDecode against a bare zlib
// inflate loop over the same data. The bare loop inflates into a buffer that
// already has the exact decoded size, so it is the least any Flate decoder
// can cost; the "ratio" counter is bare time / decoder time (1.0 = no
// overhead beyond zlib).
#include <benchmark/benchmark.h>
#include <time.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "reading/CorvidPDFLibraryFlate.h"

namespace {

// Content-stream-like text (compresses about 5:1).
std::string ContentText(std::size_t size) {
  std::string s;
  std::uint32_t x = 12345;
  while (s.size() < size) {
    x = x * 1103515245 + 12345;
    s += "BT /F1 " + std::to_string(8 + (x >> 28)) + " Tf " + std::to_string((x >> 16) % 600) +
         " " + std::to_string((x >> 8) % 800) + " Td (" + std::to_string(x) + " text) Tj ET\n";
  }
  s.resize(size);
  return s;
}

// Highly repetitive data (a table of zeros with a little noise, ~100:1).
std::string RepetitiveData(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; i += 997) s[i] = static_cast<char>(i);
  return s;
}

// Noisy data that barely compresses.
std::string NoisyData(std::size_t size) {
  std::string s(size, '\0');
  std::uint32_t x = 99;
  for (char& c : s) {
    x = x * 1664525 + 1013904223;
    c = static_cast<char>((x >> 24) & 0x3F);
  }
  return s;
}

struct Sample {
  std::string compressed;
  std::size_t decodedSize;
};

Sample MakeSample(int kind) {
  constexpr std::size_t kSize = std::size_t{8} << 20;
  const std::string plain = kind == 0   ? ContentText(kSize)
                            : kind == 1 ? RepetitiveData(kSize)
                                        : NoisyData(kSize);
  return {kpl_filters::FlateEncode(plain), plain.size()};
}

const Sample& GetSample(int kind) {
  static const Sample samples[] = {MakeSample(0), MakeSample(1), MakeSample(2)};
  return samples[kind];
}

// Bare zlib: one inflate loop into a buffer of the known decoded size.
std::size_t BareInflate(const std::string& in, std::string& out) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) std::abort();
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int ret;
  do {
    ret = inflate(&zs, Z_NO_FLUSH);
  } while (ret == Z_OK);
  inflateEnd(&zs);
  return zs.total_out;
}

void BM_BareZlibInflate(benchmark::State& state) {
  const Sample& s = GetSample(static_cast<int>(state.range(0)));
  std::string out(s.decodedSize, '\0');
  for (auto _ : state) benchmark::DoNotOptimize(BareInflate(s.compressed, out));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.decodedSize));
}

void BM_FlateDecode(benchmark::State& state) {
  const Sample& s = GetSample(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string out = kpl_filters::FlateDecode(s.compressed);
    if (out.size() != s.decodedSize) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.decodedSize));
}

// CPU time of this thread, in seconds: unlike wall time it does not count
// the time other processes take from a shared machine.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Both, interleaved in each iteration so that machine load affects them
// alike; reports the speed ratio in thread CPU time.
void BM_FlateRatio(benchmark::State& state) {
  const Sample& s = GetSample(static_cast<int>(state.range(0)));
  std::string bareOut(s.decodedSize, '\0');
  double bare = 0, ours = 0;
  for (auto _ : state) {
    const double t0 = ThreadSeconds();
    benchmark::DoNotOptimize(BareInflate(s.compressed, bareOut));
    const double t1 = ThreadSeconds();
    std::string out = kpl_filters::FlateDecode(s.compressed);
    benchmark::DoNotOptimize(out.data());
    const double t2 = ThreadSeconds();
    bare += t1 - t0;
    ours += t2 - t1;
  }
  state.counters["ratio"] = bare / ours;
  state.counters["compressed_bytes"] = static_cast<double>(s.compressed.size());
}

// 0 = content text, 1 = repetitive, 2 = noisy.
BENCHMARK(BM_BareZlibInflate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlateDecode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlateRatio)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
