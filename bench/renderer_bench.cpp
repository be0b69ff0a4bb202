// Content interpretation and page text on real pages (Debian documentation
// PDFs under /work/corpus, or the files named in GLEANER_BENCH_PDFS,
// separated by ":"): the content tokenizer alone and the interpreter alone
// over decoded content without a font collection (MB/s of decoded content),
// zlib's inflate over the same streams, and GetPageText(3) and (7) per page
// through the facade.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CorvidPDFLibrary1211.h"
#include "content/CorvidPDFLibraryRenderer.h"
#include "pages/CorvidPDFLibraryPageTree.h"
#include "reading/CorvidPDFLibraryDocument.h"
#include "text/CorvidPDFLibraryTextFunnel.h"

namespace {

// Caps the pages taken from each document, both in CollectContent and in BM_PageText; a shorter
// document contributes all of its pages.
constexpr int kPagesPerDocument = 30;
// Used only when GLEANER_BENCH_PDFS is unset; each path gets five benchmarks from Register, named
// by its file name alone.
const char* const kDefaultDocs[] = {
    // pdfTeX, Type 1 fonts
    "/work/corpus/root/usr/share/doc/texlive-doc/latex/base/classes.pdf",
    // CID-keyed (Type 0) fonts
    "/work/corpus/root/usr/share/doc/texlive-doc/latex/hyperref/hyperref-doc.pdf",
    // Type 3 fonts
    "/work/corpus/root/usr/share/doc/gnuplot/gnuplot.pdf",
    // R manual, Type 1 and Type 3
    "/work/corpus/root/usr/share/doc/r-doc-pdf/manual/R-intro.pdf",
    // LuaTeX, one glyph per show operator: tokenizing dominates
    "/work/corpus/root/usr/share/doc/texlive-doc/latex/texnegar/texnegar-luatex-glyph.pdf",
};

std::vector<std::string> Documents() {
  std::vector<std::string> docs;
  // A set variable replaces the defaults entirely, and empty items are dropped, so "a.pdf::b.pdf:"
  // gives two paths; a set but empty variable gives none, leaving only the nested-saves benchmark.
  if (const char* env = std::getenv("GLEANER_BENCH_PDFS")) {
    std::stringstream ss(env);
    for (std::string item; std::getline(ss, item, ':');)
      if (!item.empty()) docs.push_back(item);
  } else {
    for (const char* d : kDefaultDocs) docs.emplace_back(d);
  }
  return docs;
}

// Reads the whole file as bytes; a path that cannot be opened gives an empty string, which
// CollectContent hands to the load as it is.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The first pages' content streams: stored (Flate) data and decoded data.
struct PageContent {
  std::vector<std::string> stored;  // Flate-compressed streams
  std::vector<std::size_t> storedDecodedSize;
  std::vector<std::string> decoded;  // one per page
};

PageContent CollectContent(const std::string& path) {
  PageContent pc;
  TPDFDocument doc(TPDFPageTree::Create);
  // A failed load returns an empty PageContent, which the three content benchmarks turn into a
  // skip.
  if (doc.LoadFromString(ReadFile(path), u"") != 0) return pc;
  TPDFPageTree* tree = TPDFPageTree::Of(doc);
  for (int p = 1; p <= doc.PageCount() && p <= kPagesPerDocument; ++p) {
    doc.SetPage(p);
    TPDFDictionary* page = tree->ThisPage();
    // A page with no dictionary adds no entry to decoded, so decoded can hold fewer entries than
    // pages walked.
    if (!page) continue;
    TPDFObject* c = page->FindValueByKeyName("Contents", true);
    std::vector<TPDFStream*> streams;
    if (c && c->IsStream()) streams.push_back(c->AsStreamObj());
    // Contents may be one stream or an array; array items are followed through Deref, and items
    // that are not streams are left out.
    if (TPDFArray* a = c ? c->AsArrayObj() : nullptr)
      for (int k = 0; k < a->Count(); ++k)
        if (TPDFObject* o = a->GetItem(k) ? a->GetItem(k)->Deref() : nullptr; o && o->IsStream())
          streams.push_back(o->AsStreamObj());
    std::string text;
    for (TPDFStream* s : streams) {
      std::string d = s->GetDecodedStream();
      // Only streams whose Filter reads as FlateDecode feed the inflate benchmark; stored and
      // storedDecodedSize grow together, so index k of each names the same stream, which
      // BM_InflateContent relies on.
      if (s->Dictionary()->StringValue("Filter") == "FlateDecode") {
        pc.stored.emplace_back(s->Stream());
        pc.storedDecodedSize.push_back(d.size());
      }
      text += d;
      // The space after each stream keeps the last token of one stream from running into the first
      // of the next.
      text += ' ';
    }
    pc.decoded.push_back(std::move(text));
  }
  return pc;
}

std::string ShortName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

void BM_InterpretContent(benchmark::State& state, std::string path) {
  PageContent pc = CollectContent(path);
  if (pc.decoded.empty()) return state.SkipWithError("no pages");
  std::size_t bytes = 0;
  // Bytes are the decoded content of all pages, so 3 iterations over 2 MB report 6 MB processed.
  for (const auto& d : pc.decoded) bytes += d.size();
  for (auto _ : state) {
    for (const auto& d : pc.decoded) {
      // A new renderer per page, with no font collection, so no state carries from one page to the
      // next.
      TPDFRenderer r(nullptr);
      r.RenderContent(d, nullptr);
      benchmark::DoNotOptimize(r.CanvasMatrix());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Tokens only: the reader every content operand and operator goes through.
void BM_TokenizeContent(benchmark::State& state, std::string path) {
  PageContent pc = CollectContent(path);
  if (pc.decoded.empty()) return state.SkipWithError("no pages");
  std::size_t bytes = 0;
  for (const auto& d : pc.decoded) bytes += d.size();
  for (auto _ : state) {
    std::size_t tokens = 0;
    for (const auto& d : pc.decoded) {
      TKPLContentTokenizer t(d);
      // The loop treats an empty token as the end of a page's content.
      for (std::string_view tok = t.Next(); !tok.empty(); tok = t.Next()) ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Saves nested as deep as the interpreter stores them, then restored: the
// saved-state slots must grow geometrically, not by a fixed step.
void BM_InterpretNestedSaves(benchmark::State& state) {
  const auto depth = static_cast<std::size_t>(state.range(0));
  std::string content;
  // With the registered depth of 4000 the content is 4000 saves, each followed by a matrix change,
  // then 4000 restores; one item is counted per save and restore pair.
  for (std::size_t i = 0; i < depth; ++i) content += "q 1 0 0 1 1 1 cm\n";
  for (std::size_t i = 0; i < depth; ++i) content += "Q\n";
  for (auto _ : state) {
    TPDFRenderer r(nullptr);
    r.RenderContent(content, nullptr);
    benchmark::DoNotOptimize(r.CanvasMatrix());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * depth));
}
BENCHMARK(BM_InterpretNestedSaves)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_InflateContent(benchmark::State& state, std::string path) {
  PageContent pc = CollectContent(path);
  if (pc.stored.empty()) return state.SkipWithError("no Flate streams");
  std::size_t bytes = 0;
  // Counted in decoded bytes, not stored ones, so the rate compares with the interpreter's rate
  // over the same content.
  for (std::size_t s : pc.storedDecodedSize) bytes += s;
  std::string out;
  for (auto _ : state) {
    for (std::size_t k = 0; k < pc.stored.size(); ++k) {
      // Room for the decoded size plus 64 bytes; len tells uncompress that capacity and comes back
      // as the length written.
      out.resize(pc.storedDecodedSize[k] + 64);
      uLongf len = out.size();
      uncompress(reinterpret_cast<Bytef*>(out.data()), &len,
                 reinterpret_cast<const Bytef*>(pc.stored[k].data()), pc.stored[k].size());
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_PageText(benchmark::State& state, std::string path, int option) {
  TKestrelPDF pdf;
  if (!pdf.LoadFromFile(path, u"")) return state.SkipWithError("load failed");
  const int pages = std::min(pdf.PageCount(), kPagesPerDocument);
  // Each page is selected and combined once before timing, so the timed loop pays only for
  // selecting pages and extracting their text with the given option.
  for (int p = 1; p <= pages; ++p) {
    pdf.SelectPage(p);
    pdf.CombineContentStreams();
  }
  for (auto _ : state) {
    for (int p = 1; p <= pages; ++p) {
      pdf.SelectPage(p);
      benchmark::DoNotOptimize(pdf.GetPageText(option));
    }
  }
  // Page count over 1000, made a rate and then inverted, is milliseconds per page: 2 iterations of
  // 30 pages in 0.6 s give 0.06 / 0.6 = 0.1, inverted to 10.
  state.counters["ms_per_page"] =
      benchmark::Counter(static_cast<double>(state.iterations() * pages) / 1000.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Runs at static initialization through kRegistered, before main parses the flags; two paths with
// the same file name register under the same benchmark names.
int Register() {
  for (const std::string& path : Documents()) {
    const std::string n = ShortName(path);
    benchmark::RegisterBenchmark(("TokenizeContent/" + n).c_str(), BM_TokenizeContent, path)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("InterpretContent/" + n).c_str(), BM_InterpretContent, path)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("InflateContent/" + n).c_str(), BM_InflateContent, path)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("PageText3/" + n).c_str(), BM_PageText, path, 3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("PageText7/" + n).c_str(), BM_PageText, path, 7)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}
const int kRegistered = Register();

}  // namespace

BENCHMARK_MAIN();
