// Cross-reference reading and object decoding on a generated file of
// 500,000 objects: with a classic table, with a compressed cross-reference
// stream, and with a cross-reference stream whose objects live in object
// streams of 100.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pages/CorvidPDFLibraryPageTree.h"
#include "reading/CorvidPDFLibraryDocument.h"

namespace {

// With 100 objects per object stream, that layout adds 5,000 object streams numbered 500,001 to
// 505,000, and its cross-reference stream becomes object 505,001.
constexpr int kObjects = 500000;
constexpr int kPerObjectStream = 100;

// The values double as the benchmarks' argument and as the index into File's cache, so they must
// stay 0, 1 and 2.
enum TLayout { kClassic = 0, kXRefStream = 1, kObjectStreams = 2 };

std::string Deflate(const std::string& data) {
  // compressBound gives room for the worst case, and the string is then cut to the length compress
  // wrote.
  uLongf len = compressBound(static_cast<uLong>(data.size()));
  std::string out(len, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(len);
  return out;
}

// Object i (1-based): a small dictionary; every tenth one a short stream.
std::string ObjectBody(int i) {
  // The stream data is 24 bytes, matching its /Length.
  if (i % 10 == 0)
    return "<< /Length 24 /Kind /Data /N " + std::to_string(i) +
           " >>\nstream\n0123456789abcdef01234567\nendstream";
  return "<< /Type /Thing /N " + std::to_string(i) + " /Parent 1 0 R /Box [0 0 612 792] >>";
}

void PutBE(std::string& out, std::uint64_t v, int width) {
  // Writes width bytes, most significant first: 300 at width 4 appends 00 00 01 2C, and 65535 at
  // width 2 appends FF FF.
  for (int b = width - 1; b >= 0; --b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
}

std::string MakeFile(TLayout layout) {
  std::string pdf = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::uint64_t> offset(kObjects + 1, 0);
  // Rows of the cross-reference stream: type, field 2, field 3.
  std::vector<std::uint64_t> type(kObjects + 1, 0), f2(kObjects + 1, 0), f3(kObjects + 1, 0);
  // Object streams take numbers after the last ordinary object; once the loop ends, next is the
  // number left for the cross-reference stream.
  int next = kObjects + 1;  // numbers of the object streams
  std::vector<std::uint64_t> extraOffsets;
  if (layout == kObjectStreams) {
    // Object streams hold plain dictionaries (streams cannot live there).
    for (int first = 1; first <= kObjects; first += kPerObjectStream) {
      std::string index, body;
      const int last = std::min(kObjects, first + kPerObjectStream - 1);
      for (int i = first; i <= last; ++i) {
        // Each index pair is an object number and its offset from the start of body, which /First
        // places just after the index.
        index += std::to_string(i) + " " + std::to_string(body.size()) + " ";
        body +=
            "<< /Type /Thing /N " + std::to_string(i) + " /Parent 1 0 R /Box [0 0 612 792] >>\n";
        // A type 2 row names the containing stream and the position within it: object 205 lies in
        // stream 500,003 at position 4.
        type[i] = 2;
        f2[i] = static_cast<std::uint64_t>(next);
        f3[i] = static_cast<std::uint64_t>(i - first);
      }
      const std::string data = Deflate(index + body);
      // extraOffsets[k] is the offset of object kObjects + 1 + k, read back by that same
      // subtraction when the rows are written.
      extraOffsets.push_back(pdf.size());
      pdf += std::to_string(next) + " 0 obj\n<< /Type /ObjStm /N " +
             std::to_string(last - first + 1) + " /First " + std::to_string(index.size()) +
             " /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" +
             data + "\nendstream\nendobj\n";
      ++next;
    }
  } else {
    for (int i = 1; i <= kObjects; ++i) {
      offset[i] = pdf.size();
      type[i] = 1;
      f2[i] = offset[i];
      pdf += std::to_string(i) + " 0 obj\n" + ObjectBody(i) + "\nendobj\n";
    }
  }

  const std::size_t xrefPos = pdf.size();
  if (layout == kClassic) {
    // Each entry ends in CR LF, which makes it exactly 20 bytes.
    pdf += "xref\n0 " + std::to_string(kObjects + 1) + "\n0000000000 65535 f\r\n";
    char entry[32];
    for (int i = 1; i <= kObjects; ++i) {
      std::snprintf(entry, sizeof entry, "%010llu 00000 n\r\n",
                    static_cast<unsigned long long>(offset[i]));
      pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(kObjects + 1) + " /Root 1 0 R >>\n";
  } else {
    // For the plain cross-reference stream next is still 500,001, so size is 500,002 and no
    // object-stream rows are written.
    const int size = next + 1;  // the cross-reference stream is object `next`
    std::string rows;
    for (int i = 0; i < size; ++i) {
      if (i == 0) {
        // Rows follow /W [1 4 2], so the 4-byte middle field limits offsets to below 4 GiB; row 0
        // is the free head with generation 65535.
        PutBE(rows, 0, 1), PutBE(rows, 0, 4), PutBE(rows, 65535, 2);
      } else if (i <= kObjects) {
        PutBE(rows, type[i], 1), PutBE(rows, f2[i], 4), PutBE(rows, f3[i], 2);
      } else if (i < next) {
        PutBE(rows, 1, 1), PutBE(rows, extraOffsets[i - kObjects - 1], 4), PutBE(rows, 0, 2);
      } else {
        // The last row points at xrefPos, the cross-reference stream's own offset.
        PutBE(rows, 1, 1), PutBE(rows, xrefPos, 4), PutBE(rows, 0, 2);
      }
    }
    const std::string data = Deflate(rows);
    pdf += std::to_string(next) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
           " /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream\nendobj\n";
  }
  // startxref names the classic table or the cross-reference stream object, whichever was written
  // at xrefPos.
  pdf += "startxref\n" + std::to_string(xrefPos) + "\n%%EOF\n";
  return pdf;
}

const std::string& File(TLayout layout) {
  static std::string files[3];
  // Each layout's file is built on first use and kept for the rest of the run; File is called
  // before the timed loop, so building is never timed.
  if (files[layout].empty()) files[layout] = MakeFile(layout);
  return files[layout];
}

// Reading every cross-reference section and building the object index.
void BM_ReadXRefAndIndex(benchmark::State& state) {
  const TLayout layout = static_cast<TLayout>(state.range(0));
  const std::string& file = File(layout);
  for (auto _ : state) {
    // Construction, setting the source and destruction are kept out of the timing, so only
    // ReadCrossReferences counts.
    state.PauseTiming();
    auto doc = std::make_unique<TPDFDocument>(TPDFPageTree::Create);
    doc->SetSource(file);
    state.ResumeTiming();
    const bool ok = doc->ReadCrossReferences();
    // Fewer indexed objects than were generated is taken as a failed read.
    if (!ok || doc->IndObjCount() < kObjects) state.SkipWithError("cross-references not read");
    benchmark::DoNotOptimize(doc->IndObjCount());
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.counters["objects"] = kObjects;
  state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}

// Decoding every indirect object of a loaded document.
void BM_DecodeEveryObject(benchmark::State& state) {
  const TLayout layout = static_cast<TLayout>(state.range(0));
  const std::string& file = File(layout);
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = std::make_unique<TPDFDocument>(TPDFPageTree::Create);
    doc->SetSource(file);
    doc->ReadCrossReferences();
    state.ResumeTiming();
    std::int64_t nulls = 0;
    for (std::int32_t i = 0; i < doc->IndObjCount(); ++i) {
      TPDFObject* v = doc->IndObj(i)->GetObj();
      // An entry that decodes to nothing or to a null object counts, and a single one marks the
      // run as failed.
      nulls += v == nullptr || v->IsNull() ? 1 : 0;
    }
    if (nulls != 0) state.SkipWithError("objects decoded as null");
    state.PauseTiming();
    doc.reset();  // freeing is not part of the decoding
    state.ResumeTiming();
  }
  state.counters["objects"] = kObjects;
}

BENCHMARK(BM_ReadXRefAndIndex)
    ->ArgName("layout")
    ->Arg(kClassic)
    ->Arg(kXRefStream)
    ->Arg(kObjectStreams)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_DecodeEveryObject)
    ->ArgName("layout")
    ->Arg(kClassic)
    ->Arg(kXRefStream)
    ->Arg(kObjectStreams)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
