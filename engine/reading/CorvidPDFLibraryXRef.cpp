#include "reading/CorvidPDFLibraryXRef.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "CorvidPDFLibraryCommon.h"
#include "CorvidPDFLibraryDiagnostics.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

using kpl_chars::IsDigit;

// The end of the file is probed for "%%EOF" in this many bytes.
constexpr int64_t kTailProbeBytes = 10;
// The section keyword ("xref" or "N G obj") is looked for in a short window
// that starts a little before the offset, because many writers get the
// offset a few bytes wrong.
constexpr int64_t kSectionLookBack = 10;
constexpr int64_t kSectionWindow = 40;
constexpr int kSectionRetries = 10;
constexpr int64_t kSectionRetryStep = 2048;
// Classic tables: a subsection header is looked for in this many bytes; an
// entry is nominally 20 bytes and is read as 18 plus any line end.
constexpr int64_t kSubsectionHeaderBytes = 30;
constexpr int64_t kEntryBytes = 20;
constexpr int64_t kEntryCore = 18;
constexpr int kTrailerRetries = 5;
constexpr int64_t kTrailerStep = 2048;
// Cross-reference streams: the dictionary is read in windows of this size.
constexpr int64_t kXRefStreamWindowStep = 20480;

// Delphi-style Trim: drops every byte up to and including SPACE at both ends.
std::string_view TrimControl(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// A whole text read as a signed decimal integer (leading spaces and one sign
// allowed); Default when anything else is in it or it does not fit.
int64_t ParseInt64Def(std::string_view s, int64_t Default) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i >= s.size()) return Default;
  uint64_t value = 0;
  const uint64_t limit =
      negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // Eighteen digits always fit; only longer runs need the overflow test
  // (a division per digit would dominate reading a large table).
  for (const size_t first = i; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return Default;
    const uint64_t digit = static_cast<uint64_t>(s[i] - '0');
    if (i - first >= 18 && value > (limit - digit) / 10) return Default;
    value = value * 10 + digit;
  }
  if (negative)
    return value == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                        : -static_cast<int64_t>(value);
  return static_cast<int64_t>(value);
}

// A numeric PDF value as a 64-bit integer (nearest, ties to even); false
// when the object is not a number.
bool NumericValue(TPDFObject* obj, int64_t& out) {
  if (obj == nullptr || !obj->IsNumeric()) return false;
  out = RoundHalfEvenToInt64(obj->AsNumericObj()->AsDouble());
  return true;
}

int32_t NumericOrZero(TPDFObject* obj) {
  if (obj == nullptr || !obj->IsNumeric()) return 0;
  return obj->AsNumericObj()->AsInteger();
}

// Position of the first occurrence of needle in hay at or after from, or
// npos.
size_t Find(std::string_view hay, std::string_view needle, size_t from = 0) {
  if (from > hay.size()) return std::string_view::npos;
  return hay.find(needle, from);
}

// A byte that may stand before the end of line that follows "stream".
bool IsStreamPadding(char c) { return c == '\0' || c == '\t' || c == '\f' || c == ' '; }

}  // namespace

std::string_view TPDFXRefReader::Read(int64_t Pos, int64_t Count) const {
  int64_t start = 0;
  if (__builtin_add_overflow(Pos, FOffset, &start)) return {};
  if (start < 0) start = 0;
  const int64_t size = static_cast<int64_t>(FStream.size());
  if (Count <= 0 || start >= size) return {};
  const int64_t n = std::min(Count, size - start);
  return FStream.substr(static_cast<size_t>(start), static_cast<size_t>(n));
}

void TPDFXRefReader::FireItem(int32_t O, int64_t N, int32_t G, char T) {
  if (FOnXRefItem) FOnXRefItem(O, N, G, T);
}

// ---------------------------------------------------------------------------
// Finding "startxref"

int64_t TPDFXRefReader::FindXRefPos() {
  const int64_t size = static_cast<int64_t>(FStream.size()) - std::max<int64_t>(FOffset, 0);
  if (size <= 0) return 0;
  const std::string_view all = Read(0, size);

  // The end mark: the last "%%EOF". When the file ends with it (give or take
  // a line end) the last "%%E" is taken; otherwise the last "%%EOF",
  // wherever padding after it has pushed it.
  int64_t endMark = -1;
  const std::string_view tail = Read(size - kTailProbeBytes, kTailProbeBytes);
  const size_t inTail = tail.find("%%E");
  if (inTail != std::string_view::npos) {
    const int64_t at = std::max<int64_t>(size - kTailProbeBytes, 0) + static_cast<int64_t>(inTail);
    if (Read(at, 5) == "%%EOF") endMark = static_cast<int64_t>(all.rfind("%%E"));
  }
  // A backward walk over 1024-byte windows that overlap by the keyword
  // length finds the last occurrence; searching backwards finds the same.
  if (endMark < 0) {
    const size_t p = all.rfind("%%EOF");
    if (p == std::string_view::npos) return 0;
    endMark = static_cast<int64_t>(p);
  }
  const size_t sx = all.substr(0, static_cast<size_t>(endMark)).rfind("startxref");
  if (sx == std::string_view::npos) return 0;

  const size_t numStart = sx + 9;
  const std::string_view between =
      all.substr(numStart, static_cast<size_t>(endMark) - std::min<size_t>(numStart, endMark));
  int64_t result = 0;
  size_t i = 0;
  while (i < between.size()) {
    size_t j = i;
    while (j < between.size() && between[j] != '\r' && between[j] != '\n' && between[j] != '\0')
      ++j;
    if (j > i) {
      std::string_view line = TrimControl(between.substr(i, j - i));
      const size_t pct = line.find('%');
      if (pct != std::string_view::npos) line = TrimControl(line.substr(0, pct));
      result = ParseInt64Def(line, 0);
    }
    i = j + 1;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Reading sections

bool TPDFXRefReader::ReadXRef(int64_t Start) {
  // A negative offset names no section (it would be mistaken for the
  // failure report of the section at -Start).
  if (Start < 0) return false;
  // Sections already settled are not read again: a trailer whose chain
  // failed is retried with larger windows, and without this a long chain of
  // failing sections would be read over and over.
  if (FFailed.count(Start) != 0) return false;
  if (FSucceeded.count(Start) != 0) return true;
  // A chain that comes back to a section it is still reading is a cycle.
  if (FOnChain.count(Start) != 0) {
    PDFWarn("cross-reference chain loops back to a section it is reading", 0, Start);
    return false;
  }
  if (FSectionsRead >= kpl_limits::kMaxXRefSections) {
    if (FSectionsRead == kpl_limits::kMaxXRefSections) {
      ++FSectionsRead;
      PDFWarnLazy(
          [] {
            return "more than " + std::to_string(kpl_limits::kMaxXRefSections) +
                   " cross-reference sections: the rest are not read";
          },
          0, Start);
    }
    return false;
  }
  ++FSectionsRead;

  FOnChain.insert(Start);
  bool ok = ReadSection(Start);
  FOnChain.erase(Start);
  if (ok) {
    FSucceeded.insert(Start);
  } else {
    PDFWarn("cross-reference section unreadable", 0, Start);
    FFailed.insert(Start);
  }
  return ok;
}

bool TPDFXRefReader::ReadSection(int64_t Start) {
  if (FOnXRefRead) FOnXRefRead(Start);
  // An offset beyond the end of the file names nothing that can be read.
  if (Start > static_cast<int64_t>(FStream.size())) {
    if (FOnXRefRead) FOnXRefRead(-Start);
    return false;
  }
  const int64_t back = Start < kSectionLookBack ? Start : kSectionLookBack;
  int64_t winStart = Start - back;
  std::string_view win = Read(winStart, kSectionWindow);
  size_t txref = win.find("txref");
  size_t xref = win.find("xref");
  size_t obj = win.find(" obj");
  auto none = [&] {
    return txref == std::string_view::npos && xref == std::string_view::npos &&
           obj == std::string_view::npos;
  };
  // Leading NULs and line feeds (padding some writers put before the
  // section) move the window forward.
  for (int attempt = 1; attempt <= kSectionRetries && none(); ++attempt) {
    const std::string_view ahead = Read(Start, attempt * kSectionRetryStep);
    int64_t j = 1;
    for (size_t k = 0; k + 1 < ahead.size() && (ahead[k] == '\0' || ahead[k] == '\n'); ++k) ++j;
    winStart = Start + j - back;
    win = Read(winStart, kSectionWindow);
    txref = win.find("txref");
    xref = win.find("xref");
    obj = win.find(" obj");
  }
  // "xref" right after "txref" is the tail of "startxref": the offset points
  // at the end of the file, not at a section.
  if (xref != std::string_view::npos && txref != std::string_view::npos && xref == txref + 1)
    xref = std::string_view::npos;

  // The window may have been cut at the start of the file.
  const int64_t base = std::max<int64_t>(winStart + FOffset, 0) - FOffset;
  bool ok = false;
  if (xref == std::string_view::npos && obj != std::string_view::npos) {
    ok = ReadXRefStream(base + static_cast<int64_t>(obj) + 4);
  } else if (xref != std::string_view::npos && (obj == std::string_view::npos || xref < obj)) {
    ok = ReadTable(base + static_cast<int64_t>(xref) + 4);
  }
  if (!ok && FOnXRefRead) FOnXRefRead(-Start);
  return ok;
}

// ---------------------------------------------------------------------------
// Classic tables

bool TPDFXRefReader::ReadTable(int64_t Pos) {
  for (;;) {
    // Subsection header "first count".
    const std::string_view hdr = Read(Pos, kSubsectionHeaderBytes);
    if (hdr.substr(0, 3).find('%') != std::string_view::npos ||
        hdr.find("trailer") != std::string_view::npos || hdr.empty())
      break;
    size_t k = 0;
    auto skipToDigit = [&] {
      while (k < hdr.size() && !IsDigit(hdr[k])) ++k;
    };
    auto readDigits = [&](int64_t unreadable) {
      const size_t b = k;
      while (k < hdr.size() && IsDigit(hdr[k])) ++k;
      const int64_t v = ParseInt64Def(hdr.substr(b, k - b), unreadable);
      return v > std::numeric_limits<int32_t>::max() ? unreadable : v;
    };
    skipToDigit();
    const int64_t firstRead = readDigits(-1);
    if (k < hdr.size()) ++k;
    skipToDigit();
    const int64_t count = readDigits(0);
    if (k < hdr.size()) ++k;
    skipToDigit();
    if (firstRead < 0 || count <= 0) break;
    Pos += static_cast<int64_t>(k);

    // The entries, followed by the text "trailer" so that a table cut short
    // reads as unreadable (zero) entries rather than running off the end.
    const std::string_view data = Read(Pos, count * kEntryBytes);
    static constexpr std::string_view kTrailerText = "trailer";
    const size_t textLen = data.size() + kTrailerText.size();
    auto at = [&](size_t i) -> char {
      return i < data.size() ? data[i] : kTrailerText[i - data.size()];
    };
    std::string scratch;
    auto field = [&](size_t from, size_t len) -> std::string_view {
      if (from + len <= data.size()) return data.substr(from, len);
      scratch.clear();
      for (size_t i = from; i < from + len && i < textLen; ++i) scratch.push_back(at(i));
      return scratch;
    };
    int64_t first = firstRead;
    size_t e = 0;
    for (int64_t i = 0; i < count; ++i) {
      // An entry whose type byte lies beyond the text is no entry: stop
      // rather than invent the rest of a lying count.
      if (e + 17 >= textLen) break;
      const int64_t offset = ParseInt64Def(field(e, 10), 0);
      const int64_t gen64 = ParseInt64Def(field(e + 11, 5), 0);
      const int32_t gen = static_cast<int32_t>(gen64);
      const char type = at(e + 17);
      // Writers that number the first subsection from 1 still list the
      // head of the free list (offset 0, generation 65535) first.
      if (i == 0 && first == 1 && offset == 0 && gen == 65535) first = 0;
      if (first + i > std::numeric_limits<int32_t>::max()) break;
      try {
        FireItem(static_cast<int32_t>(first + i), offset, gen, type);
      } catch (const EKPLError&) {
        return false;
      }
      e += kEntryCore;
      while (e < textLen && (at(e) == ' ' || at(e) == '\r' || at(e) == '\n')) ++e;
    }
    Pos += static_cast<int64_t>(std::min(e, data.size()));
  }
  return ReadTrailerAfterTable(Pos);
}

int64_t TPDFXRefReader::NextTrailer(int64_t Pos) {
  // Searches are remembered as stretches: from a start, no "trailer" begins
  // before the one found (or none to the end). A search stops where a
  // remembered stretch begins and takes its answer, so the file is searched
  // once at most however many sections lie far from a trailer, and a table
  // followed by its trailer reads only that stretch, not the whole file.
  constexpr std::string_view kTrailer = "trailer";
  const std::string_view all = Read(0, static_cast<int64_t>(FStream.size()));
  const int64_t from = std::max<int64_t>(Pos, 0);
  if (from >= static_cast<int64_t>(all.size())) return -1;
  auto next = FTrailerSearches.upper_bound(from);
  if (next != FTrailerSearches.begin()) {
    const int64_t found = std::prev(next)->second;
    if (found < 0 || from <= found) return found;
  }
  const bool last = next == FTrailerSearches.end();
  const std::size_t limit = last ? all.size() : static_cast<std::size_t>(next->first);
  // A match that starts before the next stretch may end inside it.
  const std::size_t at = all.substr(0, std::min(all.size(), limit + kTrailer.size() - 1))
                             .find(kTrailer, static_cast<std::size_t>(from));
  const int64_t found = at != std::string_view::npos ? static_cast<int64_t>(at)
                        : last                       ? -1
                                                     : next->second;
  FTrailerSearches[from] = found;
  return found;
}

bool TPDFXRefReader::ReadTrailerAfterTable(int64_t Pos) {
  const int64_t trailerPos = NextTrailer(Pos);
  if (trailerPos < 0) return false;
  for (int attempt = 1; attempt <= kTrailerRetries; ++attempt) {
    std::string_view text = Read(trailerPos, attempt * kTrailerStep);
    const size_t kw = text.find("trailer");
    if (kw != std::string_view::npos) text = text.substr(kw + 7);
    if (text.find("<<") == std::string_view::npos || text.find(">>") == std::string_view::npos)
      continue;
    bool hasStm = false;
    bool hasPrev = false;
    int64_t stm = 0;
    int64_t prev = 0;
    {
      TPDFStructure store;
      TPDFObject* value = store.Decode(text);
      TPDFDictionary* dict = value->AsDictionaryObj();
      if (dict == nullptr) continue;
      if (FOnXRefTrailer) FOnXRefTrailer(*dict);
      hasStm = NumericValue(dict->FindValueByKeyName("XRefStm", false), stm);
      hasPrev = NumericValue(dict->FindValueByKeyName("Prev", false), prev);
    }
    if (hasStm) {
      FHybrid = true;
      ReadXRef(stm);
    }
    if (!hasPrev) return true;
    if (prev == FLastStartPos) continue;
    FLastStartPos = prev;
    if (ReadXRef(prev)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Cross-reference streams

bool TPDFXRefReader::ReadXRefStream(int64_t Pos) {
  FHasXRefStream = true;
  // The section's objects and decoded data are dropped before the chain is
  // followed, so a long chain does not hold every section in memory.
  int64_t prev = 0;
  if (!ReadXRefStreamEntries(Pos, XRefStreamWindow(Pos), prev)) return false;
  if (prev < 1) return true;
  return ReadXRef(prev);
}

std::string_view TPDFXRefReader::XRefStreamWindow(int64_t Pos) const {
  // The dictionary window grows in 20 KB steps until it holds "<<", then
  // "stream", and a complete /Index array when there is one between them.
  // The smallest such window is computed from one search; it is capped so
  // that a file without any "stream" is not searched once per section.
  const std::string_view rest = Read(Pos, kpl_limits::kMaxXRefStreamDictBytes);
  int64_t needed = -1;
  const size_t open = rest.find("<<");
  if (open != std::string_view::npos) {
    const size_t kw = Find(rest, "stream", open + 2);
    if (kw != std::string_view::npos) {
      const size_t index = Find(rest.substr(0, kw), "/Index", open + 2);
      bool indexOk = true;
      if (index != std::string_view::npos) {
        const size_t lb = Find(rest.substr(0, kw), "[", index);
        const size_t rb = lb == std::string_view::npos ? lb : Find(rest.substr(0, kw), "]", lb);
        indexOk = rb != std::string_view::npos;
      }
      if (indexOk) needed = static_cast<int64_t>(kw) + 6;
    }
  }
  int64_t windowLen = static_cast<int64_t>(rest.size());
  if (needed > 0) {
    const int64_t steps = (needed + kXRefStreamWindowStep - 1) / kXRefStreamWindowStep;
    windowLen = std::min(windowLen, steps * kXRefStreamWindowStep);
  }
  return rest.substr(0, static_cast<size_t>(windowLen));
}

bool TPDFXRefReader::ReadXRefStreamEntries(int64_t Pos, std::string_view Window, int64_t& Prev) {
  TPDFStructure store;
  int64_t dictLen = 0;
  TPDFDictionary* dict = store.DecodeWithLength(Window, dictLen, 1)->AsDictionaryObj();
  if (dict == nullptr || !IsXRefStreamDict(*dict)) return false;
  const TXRefStreamLayout layout = ReadXRefStreamLayout(*dict);
  NumericValue(dict->FindValueByKeyName("Prev", false), Prev);

  const int64_t dataStart = XRefStreamDataStart(Pos, Window, dictLen);
  int64_t length = 0;
  const bool haveLength = NumericValue(dict->FindValueByKeyName("Length", false), length);
  if (layout.HasW && haveLength && dataStart >= 0) {
    TPDFStream* stream =
        store.NewStreamWithDict(std::string(Read(dataStart, std::max<int64_t>(length, 0))), dict);
    const TXRefStreamOwner owner{XRefStreamOwnNumber(Pos), dataStart};
    if (!ReportXRefStreamEntries(stream->GetDecodedStream(), layout, owner)) return false;
  }
  if (FOnXRefTrailer) FOnXRefTrailer(*dict);
  return true;
}

bool TPDFXRefReader::IsXRefStreamDict(const TPDFDictionary& Dict) {
  TPDFObject* type = Dict.FindValueByKeyName("Type", false);
  if (type == nullptr || !type->IsName() || type->AsNameObj()->Name() != "XRef") return false;
  int64_t size = 0;
  return NumericValue(Dict.FindValueByKeyName("Size", false), size);
}

TPDFXRefReader::TXRefStreamLayout TPDFXRefReader::ReadXRefStreamLayout(const TPDFDictionary& Dict) {
  TXRefStreamLayout layout;
  // Subsections as (first, count) pairs: /Index, or one from 0 to /Size.
  TPDFObject* indexObj = Dict.FindValueByKeyName("Index", false);
  if (indexObj != nullptr && indexObj->IsArray()) {
    TPDFArray* index = indexObj->AsArrayObj();
    for (int32_t i = 0; i + 1 < index->Count(); i += 2)
      layout.Subsections.emplace_back(NumericOrZero(index->GetItem(i)),
                                      NumericOrZero(index->GetItem(i + 1)));
  } else {
    int64_t size = 0;
    NumericValue(Dict.FindValueByKeyName("Size", false), size);
    layout.Subsections.emplace_back(0, size);
  }
  TPDFObject* wObj = Dict.FindValueByKeyName("W", false);
  if (wObj != nullptr && wObj->IsArray() && wObj->AsArrayObj()->Count() >= 3) {
    layout.HasW = true;
    for (int i = 0; i < 3; ++i) {
      const int32_t v = NumericOrZero(wObj->AsArrayObj()->GetItem(i));
      // Widths beyond 8 bytes cannot hold a 64-bit field: they read nothing.
      layout.W[i] = v >= 1 && v <= 8 ? v : 0;
    }
  }
  return layout;
}

int64_t TPDFXRefReader::XRefStreamOwnNumber(int64_t Pos) const {
  // The 21 bytes that end with the byte at Pos (just after " obj"), cut
  // back to "obj", to the "0" of the generation and to the space before it:
  // what is left ends with the object number.
  const int64_t headStart = std::max(Pos - 20, -FOffset);
  std::string head(Read(headStart, Pos - headStart + 1));
  auto stripUntil = [&](std::string_view suffix) {
    while (!head.empty() && !(head.size() >= suffix.size() &&
                              std::string_view(head).substr(head.size() - suffix.size()) == suffix))
      head.pop_back();
  };
  stripUntil("obj");
  stripUntil("0");
  stripUntil(" ");
  while (!head.empty() && head.back() == ' ') head.pop_back();
  size_t d = head.size();
  while (d > 0 && IsDigit(head[d - 1])) --d;
  return ParseInt64Def(std::string_view(head).substr(d), 0);
}

int64_t TPDFXRefReader::XRefStreamDataStart(int64_t Pos, std::string_view Window,
                                            int64_t DictLen) const {
  // After "stream", optional padding, then one end of line.
  const size_t kw = Find(Window, "stream", static_cast<size_t>(std::max<int64_t>(DictLen, 0)));
  if (kw == std::string_view::npos) return -1;
  int64_t p = Pos + static_cast<int64_t>(kw) + 6;
  for (;;) {
    const std::string_view c = Read(p, 1);
    if (c.empty() || !IsStreamPadding(c[0])) break;
    ++p;
  }
  const std::string_view eol = Read(p, 2);
  if (eol == "\r\n") return p + 2;
  if (!eol.empty() && (eol[0] == '\r' || eol[0] == '\n')) return p + 1;
  return -1;
}

bool TPDFXRefReader::ReportXRefStreamEntries(std::string_view Decoded,
                                             const TXRefStreamLayout& Layout,
                                             const TXRefStreamOwner& Owner) {
  const size_t stride = static_cast<size_t>(Layout.W[0] + Layout.W[1] + Layout.W[2]);
  // A table of zero-width entries has nothing to read.
  if (stride == 0) return true;
  size_t p = 0;
  for (const auto& [first, count] : Layout.Subsections) {
    for (int64_t i = 0; i < count; ++i) {
      // Entries that would reach past the decoded data are not read.
      if (Decoded.size() - p < stride) return true;
      const int64_t j = first + i;
      if (j > std::numeric_limits<int32_t>::max() || j < std::numeric_limits<int32_t>::min())
        return true;
      const TXRefStreamEntry e = ReadXRefStreamEntry(Decoded.substr(p, stride), Layout, j, Owner);
      p += stride;
      try {
        FireItem(static_cast<int32_t>(j), e.N, e.G, e.T);
      } catch (const EKPLError&) {
        return false;
      }
    }
  }
  return true;
}

TPDFXRefReader::TXRefStreamEntry TPDFXRefReader::ReadXRefStreamEntry(
    std::string_view Fields, const TXRefStreamLayout& Layout, int64_t ObjNum,
    const TXRefStreamOwner& Owner) const {
  // Big-endian fields of the widths /W gives; a missing type field is 1.
  size_t p = 0;
  auto field = [&](int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(Fields[p + i]);
    p += static_cast<size_t>(width);
    return v;
  };
  const uint64_t type = Layout.W[0] == 0 ? 1 : field(Layout.W[0]);
  const uint64_t f2 = field(Layout.W[1]);
  const uint64_t f3 = field(Layout.W[2]);
  TXRefStreamEntry e;
  if (type == 0) {
    e = {static_cast<int64_t>(f2), static_cast<int32_t>(f3), 'f'};
  } else if (type == 1) {
    e = {static_cast<int64_t>(f2), Layout.W[2] == 0 ? 0 : static_cast<int32_t>(f3), 'n'};
    // Some writers list the cross-reference stream itself with its own
    // number in place of its offset.
    if (ObjNum == Owner.ObjNum && e.N == ObjNum) {
      const std::string spelled = std::to_string(ObjNum);
      if (Read(ObjNum, static_cast<int64_t>(spelled.size())) != spelled) e.N = Owner.DataStart;
    }
  } else if (type == 2) {
    e = {static_cast<int64_t>(f2), static_cast<int32_t>(f3), 'c'};
  }
  return e;
}
