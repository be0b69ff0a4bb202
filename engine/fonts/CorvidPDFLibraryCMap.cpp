/*
 * Parses CMap text into a TCorvidPDFLibraryCMap and answers code lookups from it, with a separate
 * quick scan of ToUnicode text into display entries. NextCMapToken cuts the text into tokens, and
 * ParseCMapText runs a state machine over them that collects each section's entries and hands them
 * to the CMap's Add methods. Those methods store the ranges and feed a TKPLRangeIndex, which
 * sweeps them into disjoint segments on the first Find after an Add. GetValue finds the winning
 * range by binary search and falls through to the next containing range only when a range yields
 * no units. TKPLCMapRegistry owns the parsed CMaps in CMapList, addresses them by position, loads
 * predefined ones by name and links each one to its usecmap parent.
 */
#include "fonts/CorvidPDFLibraryCMap.h"

#include <algorithm>
#include <queue>
#include <utility>

#include "CorvidPDFLibraryCommon.h"
#include "CorvidPDFLibraryResources.h"
#include "reading/CorvidPDFLibraryBuffer.h"
#include "reading/CorvidPDFLibraryLexer.h"

namespace {

// True for any token bracketed by '<' and '>', including dictionary tokens "<<...>>"; HexDigitsOf
// excludes those.
bool IsHexToken(std::string_view T) { return T.size() >= 2 && T.front() == '<' && T.back() == '>'; }

constexpr const kpl_lex::TKPLLexRules& kRules = kpl_lex::kCMapRules;

// Decimal value of a token where a number is required: a token that is no
// number (an optional sign and digits within 32 bits) is a conversion
// failure, which abandons the whole CMap.
std::int64_t RequireDecimal(std::string_view T) {
  // The value is read into 32 bits and then widened, so the result always lies in the int32 range.
  // The error message quotes at most 40 characters of the token.
  std::int32_t v = 0;
  if (!kpl_lex::ReadWholeInt32(T, true, v))
    throw EKPLError("CMap: '" + std::string(T.substr(0, 40)) + "' is not a valid integer value");
  return v;
}

enum class TSection { None, Codespace, BFChar, BFRange, CIDChar, CIDRange };

struct TSectionKeyword {
  std::string_view Begin, End;
  TSection Kind;
  int Tokens;  // tokens per entry
};

// Tokens is how many tokens make one entry: two for codespace and single-code sections, three for
// ranges, where the third may instead be "[".
constexpr TSectionKeyword kSections[] = {
    {"begincodespacerange", "endcodespacerange", TSection::Codespace, 2},
    {"beginbfchar", "endbfchar", TSection::BFChar, 2},
    {"beginbfrange", "endbfrange", TSection::BFRange, 3},
    {"begincidchar", "endcidchar", TSection::CIDChar, 2},
    {"begincidrange", "endcidrange", TSection::CIDRange, 3},
};

const TSectionKeyword* FindBegin(std::string_view T) {
  for (const auto& k : kSections)
    if (k.Begin == T) return &k;
  return nullptr;
}

// Any of the five end keywords matches, so an open section closes on any of them, not only its
// own.
bool IsEndKeyword(std::string_view T) {
  for (const auto& k : kSections)
    if (k.End == T) return true;
  return false;
}

}  // namespace

// ===========================================================================
// TKPLRangeIndex

void TKPLRangeIndex::Clear() {
  // With no ranges, the empty segment list is already the right answer, so the index counts as
  // built.
  FRanges.clear();
  FSegStart.clear();
  FSegFirst.clear();
  FBuilt = true;
}

void TKPLRangeIndex::Add(std::uint64_t First, std::uint64_t Last) {
  // Each Add drops the built segments; they are rebuilt on the next lookup, so a run of Adds
  // followed by lookups costs one build.
  FRanges.push_back({First, Last});
  FBuilt = false;
}

// The number line is cut at every range start and every end + 1; between two cuts the set of
// covering ranges does not change, so each segment has one answer. Example, first-wins, with
// ranges 0:[10,20] and 1:[15,30]: points 10, 15, 21 and 31 give winners 0, 0, 1 and none. These
// merge into starts {10, 21, 31} with answers {0, 1, -1}.
void TKPLRangeIndex::Build() const {
  FSegStart.clear();
  FSegFirst.clear();
  FBuilt = true;
  // Sweep over the boundaries: ranges start at First and stop before Last+1
  // (ranges reaching the top of the 64-bit space simply never stop).
  std::vector<std::int32_t> byStart;
  byStart.reserve(FRanges.size());
  std::vector<std::uint64_t> points;
  points.reserve(FRanges.size() * 2);
  for (std::size_t i = 0; i < FRanges.size(); ++i) {
    const TRange& r = FRanges[i];
    // An inverted range gets no points and is never pushed, so lookups never return it, though it
    // keeps its position number.
    if (r.Last < r.First) continue;
    byStart.push_back(static_cast<std::int32_t>(i));
    points.push_back(r.First);
    // End + 1 would wrap to 0 for a range ending at UINT64_MAX, so such a range gets no end point
    // and stays active to the top.
    if (r.Last != UINT64_MAX) points.push_back(r.Last + 1);
  }
  std::sort(points.begin(), points.end());
  // Duplicate points would make empty segments; sorting and dropping duplicates keeps one point
  // per boundary.
  points.erase(std::unique(points.begin(), points.end()), points.end());
  std::sort(byStart.begin(), byStart.end(),
            [this](std::int32_t a, std::int32_t b) { return FRanges[a].First < FRanges[b].First; });
  // Active ranges, the winner on top (the smallest number, or with last-wins
  // the largest); ranges that have ended are dropped lazily when they reach
  // the top.
  const bool lastWins = FLastWins;
  // std::priority_queue keeps on top the element that no other element outranks under the
  // comparator. With a > b, the smallest position is on top (first added wins); with a < b, the
  // largest is (last added wins).
  auto later = [lastWins](std::int32_t a, std::int32_t b) { return lastWins ? a < b : a > b; };
  std::priority_queue<std::int32_t, std::vector<std::int32_t>, decltype(later)> active(later);
  std::size_t next = 0;
  for (std::uint64_t p : points) {
    while (next < byStart.size() && FRanges[byStart[next]].First <= p) active.push(byStart[next++]);
    while (!active.empty() && FRanges[active.top()].Last < p) active.pop();
    std::int32_t first = active.empty() ? -1 : active.top();
    // A segment with the same answer as the one before it is absorbed, so neighbouring ranges with
    // one winner cost one segment.
    if (!FSegFirst.empty() && FSegFirst.back() == first) continue;  // same answer: merge
    FSegStart.push_back(p);
    FSegFirst.push_back(first);
  }
}

// upper_bound finds the first segment starting after X, and the segment before it holds X. A value
// below every start, such as 5 in the example above, gives -1, as does a value in a gap segment.
std::int32_t TKPLRangeIndex::Find(std::uint64_t X) const {
  if (!FBuilt) Build();
  auto it = std::upper_bound(FSegStart.begin(), FSegStart.end(), X);
  if (it == FSegStart.begin()) return -1;
  return FSegFirst[static_cast<std::size_t>(it - FSegStart.begin()) - 1];
}

// Gives the next range containing X after After, in winning order, by linear scan. The scan moves
// toward lower positions when the last added wins and toward higher ones otherwise. GetValue uses
// it when the winning range produced no units.
std::int32_t TKPLRangeIndex::FindAfter(std::int32_t After, std::uint64_t X) const {
  if (FLastWins) {
    for (std::int32_t i = std::min(After, Count()) - 1; i >= 0; --i) {
      const TRange& r = FRanges[static_cast<std::size_t>(i)];
      if (r.First <= X && X <= r.Last) return i;
    }
    return -1;
  }
  for (std::size_t i = static_cast<std::size_t>(std::max(After + 1, 0)); i < FRanges.size(); ++i)
    if (FRanges[i].First <= X && X <= FRanges[i].Last) return static_cast<std::int32_t>(i);
  return -1;
}

// ===========================================================================
// TCorvidPDFLibraryCMap

void TCorvidPDFLibraryCMap::AddCodespaceRange(std::uint32_t StartCode, std::uint32_t EndCode,
                                              std::int32_t) {
  // The third argument, the code's token length, is not stored.
  TCorvidPDFLibraryCMapRange r;
  r.StartCode = StartCode;
  r.EndCode = EndCode;
  FCodespaceRanges.push_back(r);
}

void TCorvidPDFLibraryCMap::AddCIDRange(std::uint32_t StartCode, std::uint32_t EndCode,
                                        std::uint16_t Ch) {
  TCorvidPDFLibraryCMapRange r;
  r.StartCode = StartCode;
  r.EndCode = EndCode;
  r.Value[0] = Ch;
  FCIDRanges.push_back(r);
  // FCIDRanges and FCIDIndex are appended together, so an index answer is a position in
  // FCIDRanges.
  FCIDIndex.Add(StartCode, EndCode);
}

void TCorvidPDFLibraryCMap::AddBFRange(std::uint32_t StartCode, std::uint32_t EndCode,
                                       std::u16string_view S) {
  TCorvidPDFLibraryCMapRange r;
  r.StartCode = StartCode;
  r.EndCode = EndCode;
  bool any = false;
  // Only as many destination units as Value holds are kept; any further units are dropped.
  for (std::size_t j = 0; j < r.Value.size() && j < S.size(); ++j) {
    r.Value[j] = S[j];
    any = any || S[j] != 0;
  }
  FBFRanges.push_back(r);
  // A range whose units are all 0 stays in FBFRanges for the linear scan but is left out of the
  // index, because ApplyBFRange would give it no units. FBFIndexed maps each index position back
  // to its position in FBFRanges.
  if (any) {
    FBFIndex.Add(StartCode, EndCode);
    FBFIndexed.push_back(static_cast<std::int32_t>(FBFRanges.size() - 1));
  }
}

bool StepSurrogatePair(std::uint32_t High, std::uint32_t Low, std::uint32_t Delta,
                       std::uint16_t& OutHigh, std::uint16_t& OutLow) {
  // The pair is decoded into a code point, Delta is added, and the result is encoded again: D835
  // DC00 (U+1D400) with Delta 1 gives U+1D401, which is D835 DC01. A non-pair, or a result above
  // U+10FFFF, returns false and leaves the outputs untouched.
  if (High < 0xD800 || High > 0xDBFF || Low < 0xDC00 || Low > 0xDFFF) return false;
  const std::uint64_t c =
      0x10000 + ((std::uint64_t{High} - 0xD800) << 10) + (Low - 0xDC00) + std::uint64_t{Delta};
  if (c > 0x10FFFF) return false;
  OutHigh = static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10));
  OutLow = static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  return true;
}

std::int32_t TCorvidPDFLibraryCMap::ApplyBFRange(const TCorvidPDFLibraryCMapRange& R,
                                                 std::uint32_t Code, TKPLCMapUnits& Codes) {
  // xdvipdfmx's ToUnicode CMaps (example-multiple.pdf, exam-zh) map runs of
  // math letters by ranges whose destination is one surrogate pair.
  if (R.Value[2] == 0 && R.Value[3] == 0 &&
      StepSurrogatePair(R.Value[0], R.Value[1], Code - R.StartCode, Codes[0], Codes[1]))
    return 2;
  // delta keeps only 16 bits, and each non-zero unit is shifted by it with 16-bit wraparound:
  // units {0x0041} at StartCode + 2 give 0x0043 and a result of 1. Zero units stay 0. The result
  // is one past the last non-zero output, so a unit wrapping to 0 (0xFFFF + 1) is not counted, and
  // if every unit wraps the result is -1.
  const auto delta = static_cast<std::uint16_t>(Code - R.StartCode);
  std::int32_t result = -1;
  for (std::size_t j = 0; j < R.Value.size(); ++j) {
    if (R.Value[j] == 0) continue;
    Codes[j] = static_cast<std::uint16_t>(R.Value[j] + delta);
    if (Codes[j] != 0) result = static_cast<std::int32_t>(j) + 1;
  }
  return result;
}

std::int32_t TCorvidPDFLibraryCMap::GetValue(std::uint32_t Code, TKPLCMapUnits& Codes) const {
  // Codes is cleared first, so unused units read 0 whichever path answers.
  Codes.fill(0);
  // Identity mapping passes the code through, cut to 16 bits.
  if (FIdentityMapping) {
    Codes[0] = static_cast<std::uint16_t>(Code);
    return 1;
  }
  // CID ranges answer only for a GIDToCID CMap that has some; otherwise the bf ranges are
  // searched.
  if (FCMapType == cmapGIDToCID && !FCIDRanges.empty()) {
    std::int32_t i = FCIDIndex.Find(Code);
    if (i < 0) return -1;
    const auto& r = FCIDRanges[static_cast<std::size_t>(i)];
    // The CID is the range's start value plus Code's offset in the range, cut to 16 bits: a range
    // <20>..<7E> starting at CID 1 maps <41> to 1 + 0x21 = 34.
    Codes[0] = static_cast<std::uint16_t>(r.Value[0] + (Code - r.StartCode));
    return 1;
  }
  std::int32_t k = FBFIndex.Find(Code);
  while (k >= 0) {
    std::int32_t result =
        ApplyBFRange(FBFRanges[static_cast<std::size_t>(FBFIndexed[k])], Code, Codes);
    if (result > 0) return result;
    // Every unit of this range wrapped round to 0 at this code (16-bit
    // arithmetic); the rule goes on with the next containing range.
    Codes.fill(0);
    k = FBFIndex.FindAfter(k, Code);
  }
  return -1;
}

// Applies the same rules by linear scan. CID ranges are searched in the order added, and the first
// one holding Code wins. bf ranges are searched from the last added backwards, moving to an
// earlier range when one yields no units.
std::int32_t TCorvidPDFLibraryCMap::GetValueByScan(std::uint32_t Code, TKPLCMapUnits& Codes) const {
  Codes.fill(0);
  if (FIdentityMapping) {
    Codes[0] = static_cast<std::uint16_t>(Code);
    return 1;
  }
  if (FCMapType == cmapGIDToCID && !FCIDRanges.empty()) {
    for (const auto& r : FCIDRanges) {
      if (r.StartCode <= Code && Code <= r.EndCode) {
        Codes[0] = static_cast<std::uint16_t>(r.Value[0] + (Code - r.StartCode));
        return 1;
      }
    }
    return -1;
  }
  for (auto it = FBFRanges.rbegin(); it != FBFRanges.rend(); ++it) {
    const auto& r = *it;
    if (r.StartCode <= Code && Code <= r.EndCode) {
      std::int32_t result = ApplyBFRange(r, Code, Codes);
      if (result > 0) return result;
      Codes.fill(0);
    }
  }
  return -1;
}

// ===========================================================================
// Parser

bool ParseCode(std::string_view Token, std::uint32_t& Value) {
  // A hex token "<0041>" gives 0x41, while "<>" or a bad digit gives false. Any other token must
  // be a decimal number: one that is not raises EKPLError through RequireDecimal rather than
  // returning false, and a negative number returns false.
  if (!Token.empty() && Token.front() == '<' && Token.size() >= 2 && Token.back() == '>') {
    std::string_view digits = Token.substr(1, Token.size() - 2);
    std::uint64_t v = 0;
    if (digits.empty() || !kpl_lex::ReadHexNumber(digits, v)) return false;
    Value = static_cast<std::uint32_t>(v);  // longer codes keep their low 32 bits
    return true;
  }
  std::int64_t v = RequireDecimal(Token);
  if (v < 0) return false;
  Value = static_cast<std::uint32_t>(v);
  return true;
}

std::unique_ptr<TCorvidPDFLibraryCMap> TCorvidPDFLibraryCMapParser::ParseCMap(TKPLBuffer& Buffer) {
  // Everything from the buffer's current position to its end is read as the CMap text.
  const std::string text = Buffer.ReadAnsiString(Buffer.BufferLength() - Buffer.Position());
  return ParseCMapText(text);
}

// An empty view means no more tokens: the end of the text, an unclosed "<" token, or a token that
// needs an end the text lacks. Callers treat all three alike and stop.
std::string_view NextCMapToken(std::string_view Text, std::size_t& Pos) {
  const std::size_t n = Text.size();
  // A comment runs to the end of its line and counts as white space, as in
  // any PostScript text: TeX's ToUnicode CMaps comment out unmapped codes
  // inside a bfchar section ("% <76> /internalchar2", greek-utf8.pdf), and
  // read as an entry the comment abandoned the whole font's text.
  Pos = kpl_lex::SkipWhiteAndComments(Text, Pos);
  if (Pos >= n) return {};
  const std::size_t start = Pos;
  const char c = Text[start];
  // Brackets are tokens of their own even when glued to a neighbour, so "[<0041>" yields "[" and
  // then "<0041>".
  if (c == '[' || c == ']') {
    Pos = start + 1;
    return Text.substr(start, 1);
  }
  // A lone "<" as the last byte falls through to the regular-token path.
  if (c == '<' && start + 1 < n) {
    // "<<" runs through the byte after the next ">", "<" through the next
    // ">"; an unclosed one ends the text.
    const kpl_lex::TKPLSpan span = Text[start + 1] == '<'
                                       ? kpl_lex::DictTokenSpan(Text, start, kRules)
                                       : kpl_lex::HexSpan(Text, start, kRules);
    Pos = span.Found ? span.End : n;
    return span.Found ? Text.substr(start, span.End - start) : std::string_view();
  }
  const std::size_t e = kpl_lex::RegularEnd(Text, start + 1, kRules.TokenEnd);
  // When the rules require a token to be ended, a token that reaches the end of the text without a
  // delimiter is dropped.
  if (e >= n && kRules.TokenNeedsEnd) {
    Pos = n;
    return {};
  }
  Pos = e;
  return Text.substr(start, e - start);
}

std::string_view TCorvidPDFLibraryCMapParser::NextToken() { return NextCMapToken(FText, FPos); }

void TCorvidPDFLibraryCMapParser::PushToken(std::string_view Token) {
  // FTokenStack[0] is the newest token; each push shifts the others back by one and drops the
  // oldest.
  for (std::size_t i = FTokenStack.size() - 1; i > 0; --i) FTokenStack[i] = FTokenStack[i - 1];
  FTokenStack[0] = Token;
}

void TCorvidPDFLibraryCMapParser::NoteSingleByte(std::string_view First) {
  // A four-character hex token such as "<20>" holds two digits, one byte. The first such code sets
  // the flag, and nothing here clears it.
  if (!FCMap->SingleByteCMap() && First.size() == 4 && IsHexToken(First))
    FCMap->SetSingleByteCMap(true);
}

void TCorvidPDFLibraryCMapParser::AddBFEntry(std::string_view First, std::string_view Last,
                                             std::string_view Dest) {
  // FBFEntry counts every bfchar, bfrange and array entry seen, including those skipped below.
  ++FBFEntry;
  NoteSingleByte(First);
  std::uint32_t lo = 0, hi = 0;
  try {
    if (!ParseCode(First, lo) || !ParseCode(Last, hi)) {
      NoteMalformed();
      return;
    }
    // Codes of different lengths, such as "<20>" and "<0100>", are skipped without being noted as
    // malformed.
    if (First.size() != Last.size()) return;
    AddBFCodes(lo, hi, Dest);
  } catch (const EKPLError&) {
    NoteMalformed();
  }
}

void TCorvidPDFLibraryCMapParser::AddBFCodes(std::uint32_t First, std::uint32_t Last,
                                             std::string_view Dest) {
  std::u16string units;
  if (IsHexToken(Dest)) {
    // A hex destination is read four digits per unit: "<00660069>" gives units 0x66 and 0x69.
    // Digits past the last full group are ignored, and a group that is not hex drops the whole
    // entry.
    const std::size_t count = (Dest.size() - 2) / 4;
    for (std::size_t u = 0; u < count; ++u) {
      std::uint64_t v = 0;
      if (!kpl_lex::ReadHexNumber(Dest.substr(1 + u * 4, 4), v)) return;
      units.push_back(static_cast<char16_t>(v));
    }
  } else {
    // A destination that is no number ("<41> zz") raises EKPLError: the
    // caller skips the entry.
    units.push_back(static_cast<char16_t>(static_cast<std::uint16_t>(RequireDecimal(Dest))));
  }
  // Every code from First to Last shares one destination; ApplyBFRange shifts it per code at
  // lookup time.
  FCMap->AddBFRange(First, Last, units);
}

void TCorvidPDFLibraryCMapParser::AddCIDEntry(std::string_view First, std::string_view Last,
                                              std::string_view Cid) {
  NoteSingleByte(First);
  if (First.size() != Last.size()) return;
  // Unlike bf entries, nothing here catches EKPLError: a decimal token that is no number leaves
  // ParseCMapText with the exception, and the whole CMap is abandoned.
  std::uint32_t lo = 0, hi = 0, cid = 0;
  if (!ParseCode(First, lo)) return;
  if (!ParseCode(Last, hi)) return;
  if (!ParseCode(Cid, cid)) return;
  // The CID keeps only its low 16 bits.
  FCMap->AddCIDRange(lo, hi, static_cast<std::uint16_t>(cid));
}

void TCorvidPDFLibraryCMapParser::ReadBFRangeArray(std::string_view First, std::string_view Last) {
  // This is called after the "[" has been read, and the whole array counts as one entry of the
  // section.
  ++FBFEntry;
  std::uint32_t lo = 0, hi = 0;
  bool ok = false;
  bool malformed = false;
  try {
    ok = ParseCode(First, lo);
    ok = ParseCode(Last, hi) && ok;
  } catch (const EKPLError&) {
    malformed = true;
  }
  if (ok) {
    // One destination token per code. The loop is bounded by the text: a
    // range of four billion codes ends when the tokens do.
    for (std::uint64_t code = lo; code <= hi; ++code) {
      // code is 64-bit, so a range ending at 0xFFFFFFFF still ends the loop instead of wrapping to
      // 0.
      std::string_view dest = NextToken();
      if (dest.empty()) return;
      if (dest == "]") {
        // A short array: the codes it gave destinations keep them.
        NoteMalformed();
        return;
      }
      const auto c = static_cast<std::uint32_t>(code);
      try {
        // Each code gets its own one-code range. A bad destination marks the array malformed, but
        // the codes after it are still read.
        AddBFCodes(c, c, dest);
      } catch (const EKPLError&) {
        malformed = true;
      }
    }
  }
  if (malformed) NoteMalformed();
  // Tokens left in the array are discarded up to "]". These are surplus destinations, the closing
  // bracket after a full array, or the whole array when its codes did not parse.
  for (;;) {
    std::string_view t = NextToken();
    if (t.empty() || t == "]") return;
  }
}

std::unique_ptr<TCorvidPDFLibraryCMap> TCorvidPDFLibraryCMapParser::ParseCMapText(
    std::string_view Text) {
  auto cmap = std::make_unique<TCorvidPDFLibraryCMap>();
  // Every parser field is reset here, so one parser object can read one text after another.
  FText = Text;
  FPos = 0;
  FCMap = cmap.get();
  FTokenStack.fill({});
  FBFEntry = 0;
  FMalformed.clear();

  bool inCMap = false;                       // "begincmap" seen, state begincmap or a section
  const TSectionKeyword* section = nullptr;  // the open section, if any
  // counter holds the entries still to be read in the open section, taken from the number before
  // its begin keyword.
  std::int64_t counter = 0;
  // step is how many tokens of the current entry have been collected.
  int step = 0;
  std::array<std::string_view, 3> entry{};

  for (;;) {
    std::string_view tok = NextToken();
    if (tok.empty()) break;
    // The value token is consumed here and never pushed, so the token before the next one is still
    // "/CMapType". Types 0 and 1 read as GIDToCID and 2 as ToUnicode; any other value leaves the
    // type unchanged.
    if (tok == "/CMapType") {
      std::string_view v = NextToken();
      if (v == "0" || v == "1")
        cmap->SetCMapType(cmapGIDToCID);
      else if (v == "2")
        cmap->SetCMapType(cmapToUnicode);
      PushToken(tok);
      if (v.empty()) break;
      continue;
    }
    if (tok == "usecmap") {
      // The name before usecmap loses its first character, the slash: "/90ms-RKSJ-H usecmap" names
      // "90ms-RKSJ-H".
      std::string_view prev = PreviousToken();
      cmap->SetUseCMapName(std::string(prev.empty() ? prev : prev.substr(1)));
    } else if (tok == "begincmap") {
      // A begincmap also closes any open section.
      inCMap = true;
      section = nullptr;
    } else if (inCMap && section == nullptr && FindBegin(tok) != nullptr) {
      section = FindBegin(tok);
      std::int32_t n = 0;
      counter = kpl_lex::ReadWholeInt32(PreviousToken(), true, n) ? n : 0;
      step = 0;
    } else if (section != nullptr && IsEndKeyword(tok)) {
      section = nullptr;
      counter = 0;
    } else if (section != nullptr && counter > 0) {
      entry[static_cast<std::size_t>(step++)] = tok;
      // A "[" as the third token of a bfrange starts an array, which ReadBFRangeArray reads at
      // once.
      if (section->Kind == TSection::BFRange && step == 3 && tok == "[") {
        // An array of destinations, one per code; it counts as one entry.
        step = 0;
        --counter;
        ReadBFRangeArray(entry[0], entry[1]);
      } else if (section->Kind == TSection::CIDRange && step == 3 && tok == "[") {
        counter = 0;  // CID arrays are not read: the rest of the section is skipped
        step = 0;
      } else if (step == section->Tokens) {
        step = 0;
        --counter;
        switch (section->Kind) {
          case TSection::Codespace: {
            std::uint32_t lo = 0, hi = 0;
            // A codespace range with a code that does not parse is dropped, but a decimal token
            // that is no number still raises EKPLError here.
            if (ParseCode(entry[0], lo) && ParseCode(entry[1], hi))
              cmap->AddCodespaceRange(lo, hi, static_cast<std::int32_t>(entry[0].size()));
            break;
          }
          case TSection::BFChar:
            AddBFEntry(entry[0], entry[0], entry[1]);
            break;
          case TSection::BFRange:
            AddBFEntry(entry[0], entry[1], entry[2]);
            break;
          case TSection::CIDChar:
            AddCIDEntry(entry[0], entry[0], entry[1]);
            break;
          case TSection::CIDRange:
            AddCIDEntry(entry[0], entry[1], entry[2]);
            break;
          case TSection::None:
            break;
        }
      }
    }
    // Every token, entries included, goes onto the token stack, so a begin keyword or usecmap can
    // see the token before it.
    PushToken(tok);
    // Text after endcmap is never read.
    if (tok == "endcmap") break;
  }
  // The parser drops its pointers, so it refers neither to the returned CMap nor to the caller's
  // text.
  FCMap = nullptr;
  FText = {};
  return cmap;
}

// ===========================================================================
// Predefined CMaps and the registry

namespace {

// Adobe's published CMap resources, in case-insensitive ASCII order; the
// resource number is kFirstPredefinedCMapResource + position.
constexpr std::string_view kPredefinedCMaps[kPredefinedCMapCount] = {
    "78-EUC-H",
    "78-EUC-V",
    "78-H",
    "78-RKSJ-H",
    "78-RKSJ-V",
    "78-V",
    "78ms-RKSJ-H",
    "78ms-RKSJ-V",
    "83pv-RKSJ-H",
    "90ms-RKSJ-H",
    "90ms-RKSJ-V",
    "90msp-RKSJ-H",
    "90msp-RKSJ-V",
    "90pv-RKSJ-H",
    "90pv-RKSJ-V",
    "Add-H",
    "Add-RKSJ-H",
    "Add-RKSJ-V",
    "Add-V",
    "Adobe-CNS1-0",
    "Adobe-CNS1-1",
    "Adobe-CNS1-2",
    "Adobe-CNS1-3",
    "Adobe-CNS1-4",
    "Adobe-CNS1-5",
    "Adobe-CNS1-6",
    "Adobe-GB1-0",
    "Adobe-GB1-1",
    "Adobe-GB1-2",
    "Adobe-GB1-3",
    "Adobe-GB1-4",
    "Adobe-GB1-5",
    "Adobe-Japan1-0",
    "Adobe-Japan1-1",
    "Adobe-Japan1-2",
    "Adobe-Japan1-3",
    "Adobe-Japan1-4",
    "Adobe-Japan1-5",
    "Adobe-Japan1-6",
    "Adobe-Korea1-0",
    "Adobe-Korea1-1",
    "Adobe-Korea1-2",
    "B5-H",
    "B5-V",
    "B5pc-H",
    "B5pc-V",
    "CNS-EUC-H",
    "CNS-EUC-V",
    "CNS1-H",
    "CNS1-V",
    "CNS2-H",
    "CNS2-V",
    "ETen-B5-H",
    "ETen-B5-V",
    "ETenms-B5-H",
    "ETenms-B5-V",
    "ETHK-B5-H",
    "ETHK-B5-V",
    "EUC-H",
    "EUC-V",
    "Ext-H",
    "Ext-RKSJ-H",
    "Ext-RKSJ-V",
    "Ext-V",
    "GB-EUC-H",
    "GB-EUC-V",
    "GB-H",
    "GB-V",
    "GBK-EUC-H",
    "GBK-EUC-V",
    "GBK2K-H",
    "GBK2K-V",
    "GBKp-EUC-H",
    "GBKp-EUC-V",
    "GBpc-EUC-H",
    "GBpc-EUC-V",
    "GBT-EUC-H",
    "GBT-EUC-V",
    "GBT-H",
    "GBT-V",
    "GBTpc-EUC-H",
    "GBTpc-EUC-V",
    "H",
    "Hankaku",
    "Hiragana",
    "HKdla-B5-H",
    "HKdla-B5-V",
    "HKdlb-B5-H",
    "HKdlb-B5-V",
    "HKgccs-B5-H",
    "HKgccs-B5-V",
    "HKm314-B5-H",
    "HKm314-B5-V",
    "HKm471-B5-H",
    "HKm471-B5-V",
    "HKscs-B5-H",
    "HKscs-B5-V",
    "Identity-H",
    "Identity-V",
    "Katakana",
    "KSC-EUC-H",
    "KSC-EUC-V",
    "KSC-H",
    "KSC-Johab-H",
    "KSC-Johab-V",
    "KSC-V",
    "KSCms-UHC-H",
    "KSCms-UHC-HW-H",
    "KSCms-UHC-HW-V",
    "KSCms-UHC-V",
    "KSCpc-EUC-H",
    "KSCpc-EUC-V",
    "NWP-H",
    "NWP-V",
    "RKSJ-H",
    "RKSJ-V",
    "Roman",
    "UniCNS-UCS2-H",
    "UniCNS-UCS2-V",
    "UniCNS-UTF16-H",
    "UniCNS-UTF16-V",
    "UniCNS-UTF32-H",
    "UniCNS-UTF32-V",
    "UniCNS-UTF8-H",
    "UniCNS-UTF8-V",
    "UniGB-UCS2-H",
    "UniGB-UCS2-V",
    "UniGB-UTF16-H",
    "UniGB-UTF16-V",
    "UniGB-UTF32-H",
    "UniGB-UTF8-H",
    "UniGB-UTF8-V",
    "UniJIS-UCS2-H",
    "UniJIS-UCS2-HW-H",
    "UniJIS-UCS2-HW-V",
    "UniJIS-UCS2-V",
    "UniJIS-UTF16-H",
    "UniJIS-UTF16-V",
    "UniJIS-UTF32-H",
    "UniJIS-UTF32-V",
    "UniJIS-UTF8-H",
    "UniJIS-UTF8-V",
    "UniJIS2004-UTF16-H",
    "UniJIS2004-UTF16-V",
    "UniJIS2004-UTF32-H",
    "UniJIS2004-UTF32-V",
    "UniJIS2004-UTF8-H",
    "UniJIS2004-UTF8-V",
    "UniJISPro-UCS2-HW-V",
    "UniJISPro-UCS2-V",
    "UniJISPro-UTF8-V",
    "UniJISX0213-UTF32-H",
    "UniJISX0213-UTF32-V",
    "UniJISX02132004-UTF32-H",
    "UniJISX02132004-UTF32-V",
    "UniKS-UCS2-H",
    "UniKS-UCS2-V",
    "UniKS-UTF16-H",
    "UniKS-UTF16-V",
    "UniKS-UTF32-H",
    "UniKS-UTF32-V",
    "UniKS-UTF8-H",
    "UniKS-UTF8-V",
    "V",
    "WP-Symbol",
};

}  // namespace

// Exact, case-sensitive match by linear search. The position plus kFirstPredefinedCMapResource is
// the built-in resource number.
int PredefinedCMapIndex(std::string_view Name) {
  for (int i = 0; i < kPredefinedCMapCount; ++i)
    if (kPredefinedCMaps[i] == Name) return i;
  return -1;
}

std::string_view PredefinedCMapName(int Index) {
  if (Index < 0 || Index >= kPredefinedCMapCount) return {};
  return kPredefinedCMaps[Index];
}

TCorvidPDFLibraryCMap* TKPLCMapRegistry::CMap(std::int32_t Id) const {
  // Ids are positions in CMapList; -1 or any other out-of-range id gives nullptr, so callers can
  // pass an unset id.
  if (Id < 0 || Id >= CMapCount()) return nullptr;
  return CMapList[static_cast<std::size_t>(Id)].get();
}

std::int32_t TKPLCMapRegistry::FindLoaded(const std::string& Name) const {
  auto it = FByName.find(Name);
  return it == FByName.end() ? -1 : it->second;
}

std::int32_t TKPLCMapRegistry::ResourcesAddCMapFromString(const std::string& Encoding,
                                                          std::string_view CMapAsString) {
  // A name already registered returns its id, and the new text is ignored.
  std::int32_t id = FindLoaded(Encoding);
  if (id >= 0) return id;
  TCorvidPDFLibraryCMapParser parser;
  // ParseCMapText can throw EKPLError; if it does, nothing is registered and the exception reaches
  // the caller.
  auto cmap = parser.ParseCMapText(CMapAsString);
  cmap->SetCMapName(Encoding);
  CMapList.push_back(std::move(cmap));
  // CMaps are appended, so the new id is the last position.
  id = CMapCount() - 1;
  FByName.emplace(Encoding, id);
  return id;
}

std::int32_t TKPLCMapRegistry::GetCMAP(const std::string& Encoding) {
  return GetCMAPAtDepth(Encoding, 0);
}

std::int32_t TKPLCMapRegistry::GetCMAPAtDepth(const std::string& Encoding, int Depth) {
  std::int32_t id = FindLoaded(Encoding);
  if (id >= 0) return id;
  // Only predefined names can be loaded by name; any other unregistered name gives -1.
  const int index = PredefinedCMapIndex(Encoding);
  if (index < 0) return -1;
  std::string text;
  // OnLoadPredefined, when set, supplies the text in place of the built-in resource.
  bool ok = OnLoadPredefined ? OnLoadPredefined(index, kPredefinedCMaps[index], text)
                             : LoadBuiltinResource(kFirstPredefinedCMapResource + index, text);
  if (!ok) text.clear();  // a damaged resource reads as empty text: an empty CMap
  // FPredefinedLoads counts every predefined CMap read, including damaged ones.
  ++FPredefinedLoads;
  id = ResourcesAddCMapFromString(Encoding, text);
  // The CMap is fetched by id after registration. A parent name that cannot be loaded sets the
  // parent id to -1.
  TCorvidPDFLibraryCMap* cmap = CMap(id);
  // The CMap is registered before its parent is looked up, so a chain that
  // comes back to a CMap already loaded stops there; the depth bound covers
  // chains through ever new names.
  if (!cmap->UseCMapName().empty() && Depth < kpl_limits::kMaxUseCMapDepth)
    cmap->SetUseCMap(GetCMAPAtDepth(cmap->UseCMapName(), Depth + 1));
  return id;
}

// Only the first unit of a mapping is returned; any further units are discarded.
std::int32_t TKPLCMapRegistry::ResourceCMapGetValue(std::int32_t CMapId, std::uint32_t Code) const {
  const TCorvidPDFLibraryCMap* cmap = CMap(CMapId);
  if (cmap == nullptr) return -1;
  TKPLCMapUnits units;
  if (cmap->GetValue(Code, units) > 0) return units[0];
  // Only one parent level is consulted.
  const TCorvidPDFLibraryCMap* parent = CMap(cmap->UseCMap());
  if (parent != nullptr && parent->GetValue(Code, units) > 0) return units[0];
  return -1;
}

bool TKPLCMapRegistry::ResourceCMapCodeSplit(std::int32_t GIDToCIDMap, std::string_view Text,
                                             TKestrelPDFCodeList& CodeList) const {
  // CodeList is cleared first, so a false result always comes with an empty list.
  CodeList.clear();
  const TCorvidPDFLibraryCMap* cmap = CMap(GIDToCIDMap);
  if (cmap == nullptr || Text.empty()) return false;
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(Text[i]); };
  // In a single-byte CMap, each byte that maps on its own (in this CMap or its parent) is a
  // one-byte code; otherwise it joins the next byte. With <41> mapped and <82> not, the bytes 41
  // 82 A0 split into 0x41 and 0x82A0. The last byte is always taken alone.
  if (cmap->SingleByteCMap()) {
    std::size_t i = 0;
    while (i < Text.size()) {
      const std::uint16_t b = byte(i);
      if (ResourceCMapGetValue(GIDToCIDMap, b) != -1 || i + 1 == Text.size()) {
        CodeList.push_back(b);
        ++i;
      } else {
        CodeList.push_back(static_cast<std::uint16_t>(b * 256 + byte(i + 1)));
        i += 2;
      }
    }
  }
  // Otherwise bytes are read as big-endian pairs, and an odd last byte is dropped, so a one-byte
  // text gives no codes and false.
  if (CodeList.empty()) {
    for (std::size_t i = 0; i + 1 < Text.size(); i += 2)
      CodeList.push_back(static_cast<std::uint16_t>(byte(i) * 256 + byte(i + 1)));
  }
  return !CodeList.empty();
}

// ===========================================================================
// Quick ToUnicode scan

namespace {

// The digits of a hex token "<...>" (a carriage return closing four digits
// dropped), or nothing for any other token.
bool HexDigitsOf(std::string_view Token, std::string_view& Digits) {
  // Dictionary tokens are refused by their second character.
  if (!IsHexToken(Token) || Token.size() < 2 || Token[1] == '<') return false;
  Digits = Token.substr(1, Token.size() - 2);
  if (Digits.size() == 5 && Digits.back() == '\r') Digits.remove_suffix(1);
  return true;
}

// Hex number of up to 15 digits, -1 otherwise.
std::int64_t HexNumber(std::string_view Digits) {
  std::uint64_t v = 0;
  // Up to 15 hex digits always fit a non-negative int64, so -1 can mark a failure.
  if (Digits.empty() || Digits.size() > 15 || !kpl_lex::ReadHexNumber(Digits, v)) return -1;
  return static_cast<std::int64_t>(v);
}

// A destination: one value per 4 hex digits when longer than 4 digits.
std::vector<std::int32_t> DisplayDest(std::string_view Digits) {
  // Four digits or fewer make one value; longer digit strings split into groups of four, so
  // "00660069" gives {0x66, 0x69}. A shorter last group is read as it stands, and a group that is
  // not hex gives -1.
  if (Digits.size() <= 4) return {static_cast<std::int32_t>(HexNumber(Digits))};
  std::vector<std::int32_t> units;
  for (std::size_t i = 0; i < Digits.size(); i += 4)
    units.push_back(static_cast<std::int32_t>(HexNumber(Digits.substr(i, 4))));
  return units;
}

void AddDisplayEntry(TPDFCMap& Out, std::int64_t First, std::int64_t Last,
                     std::vector<std::int32_t> Dest) {
  TPDFCMapEntry e;
  // Codes are cut to 16 bits here; callers check them against 0xFFFF first.
  e.StartCode = static_cast<std::uint16_t>(First);
  e.EndCode = static_cast<std::uint16_t>(Last);
  e.ResultCodes = std::move(Dest);
  Out.push_back(std::move(e));
}

// The body of a section, read as entries of tokens: an entry with a token
// that is no hex string ("<41> zz") or a code that is no hex number is
// skipped whole, so the entries after it keep their places.
void ReadDisplayRanges(std::string_view S, TPDFCMap& Out) {
  std::size_t pos = 0;
  for (;;) {
    // Tokens are taken three at a time, and the section ends when a third one is missing.
    const std::string_view t1 = NextCMapToken(S, pos);
    const std::string_view t2 = NextCMapToken(S, pos);
    const std::string_view t3 = NextCMapToken(S, pos);
    if (t3.empty()) return;
    std::string_view d1, d2, d3;
    std::int64_t first = -1, last = -1;
    if (HexDigitsOf(t1, d1) && HexDigitsOf(t2, d2)) {
      first = HexNumber(d1);
      last = HexNumber(d2);
    }
    // codes is false when either of the first two tokens is not a hex number; the entry is then
    // read only to pass over its tokens.
    const bool codes = first >= 0 && last >= 0;
    if (t3 == "[") {
      // One destination per code up to "]"; the loop ends with the text, so
      // a huge range over a short array costs no more than the text.
      std::int64_t code = first;
      for (;;) {
        const std::string_view t = NextCMapToken(S, pos);
        if (t.empty()) return;
        if (t == "]") break;
        std::string_view digits;
        if (codes && code <= last && HexDigitsOf(t, digits)) {
          std::vector<std::int32_t> d = DisplayDest(digits);
          // Only codes up to 0xFFFF are kept.
          if (code <= 0xFFFF && d[0] < 0xFFFF) AddDisplayEntry(Out, code, code, std::move(d));
        }
        // code advances once per destination token, hex or not, so a bad destination keeps the
        // later ones on their own codes; destinations past last are passed over.
        ++code;
      }
      continue;
    }
    if (!codes || !HexDigitsOf(t3, d3)) continue;
    // A plain range is kept only when both codes fit 16 bits; DisplayEntryText shifts its
    // destination per code.
    if (first <= 0xFFFF && last <= 0xFFFF) AddDisplayEntry(Out, first, last, DisplayDest(d3));
  }
}

void ReadDisplayChars(std::string_view S, TPDFCMap& Out) {
  std::size_t pos = 0;
  for (;;) {
    const std::string_view t1 = NextCMapToken(S, pos);
    const std::string_view t2 = NextCMapToken(S, pos);
    // Tokens are taken in pairs, and a lone last token is ignored. A pair that is not two hex
    // tokens is dropped whole, and the next pair starts after it.
    if (t2.empty()) return;
    std::string_view d1, d2;
    if (!HexDigitsOf(t1, d1) || !HexDigitsOf(t2, d2)) continue;
    const std::int64_t code = HexNumber(d1);
    if (code < 0) continue;
    std::vector<std::int32_t> dest = DisplayDest(d2);
    // A destination whose first group is not hex (-1) is dropped.
    if (code <= 0xFFFF && dest[0] >= 0) AddDisplayEntry(Out, code, code, std::move(dest));
  }
}

// The code of the first hex token of S, -1 when none or not a number; its
// digit count in DigitCount.
std::int64_t FirstDisplayCode(std::string_view& S, int& DigitCount) {
  std::size_t pos = 0;
  const std::string_view t = NextCMapToken(S, pos);
  // S is advanced past the token read, so a second call reads the next token.
  S.remove_prefix(std::min(pos, S.size()));
  std::string_view digits;
  if (!HexDigitsOf(t, digits)) return -1;
  // DigitCount is set only when the token is hex.
  DigitCount = static_cast<int>(digits.size());
  return HexNumber(digits);
}

}  // namespace

TPDFCMap ParseDisplayCMap(std::string_view Text, bool& SingleByte) {
  TPDFCMap out;
  // Nothing after the map's end is read (user_guide.pdf has a stray range
  // there that would turn Arabic letters into quotation marks).
  constexpr std::string_view kEndCMap = "endcmap";
  const std::size_t end = Text.find(kEndCMap);
  if (end != std::string_view::npos) Text = Text.substr(0, end + kEndCMap.size());
  constexpr std::string_view kBeginSpace = "begincodespacerange";
  constexpr std::string_view kEndSpace = "endcodespacerange";
  const std::size_t bs = Text.find(kBeginSpace);
  const std::size_t es = Text.find(kEndSpace);
  // Without a codespace section, or with its end before its begin, there is nothing to read.
  if (bs == std::string_view::npos || es == std::string_view::npos || es < bs) return out;
  std::string_view space =
      Text.substr(bs + kBeginSpace.size(), es - std::min(es, bs + kBeginSpace.size()));
  int digits = 0;
  const std::int64_t lo = FirstDisplayCode(space, digits);
  // A first codespace code of two hex digits, such as <00>, sets SingleByte. Nothing here clears
  // it, so otherwise the caller's value stands.
  if (lo >= 0 && digits == 2) SingleByte = true;
  const std::int64_t hi = FirstDisplayCode(space, digits);
  // Both bounds of the first codespace range must be hex numbers before any section is read.
  if (lo < 0 || hi < 0) return out;

  std::string_view rest = Text.substr(es + kEndSpace.size());
  for (;;) {
    // bf sections are read first; cid keywords are looked for only when neither bf keyword remains
    // in the rest.
    bool bf = true;
    std::size_t r = rest.find("beginbfrange");
    std::size_t c = rest.find("beginbfchar");
    if (r == std::string_view::npos && c == std::string_view::npos) {
      bf = false;
      r = rest.find("begincidrange");
      c = rest.find("endcidchar");
    }
    if (r == std::string_view::npos && c == std::string_view::npos) break;
    // Whichever section begins first is read next; a range section is chosen when it is the only
    // one found.
    const bool ranges = r != std::string_view::npos && (c == std::string_view::npos || r < c);
    std::string_view beginKw, endKw;
    if (ranges) {
      beginKw = bf ? "beginbfrange" : "begincidrange";
      endKw = bf ? "endbfrange" : "endcidrange";
    } else {
      beginKw = bf ? "beginbfchar" : "begincidchar";
      endKw = bf ? "endbfchar" : "endcidchar";
    }
    const std::size_t s = rest.find(beginKw);
    std::size_t e = rest.find(endKw);
    // A char section without its end keyword runs to endcmap.
    if (!ranges && e == std::string_view::npos) {
      endKw = "endcmap";
      e = rest.find(endKw);
    }
    // A missing begin or end, or an end before the body, stops reading, and the entries found so
    // far are returned.
    if (s == std::string_view::npos || e == std::string_view::npos || e < s + beginKw.size()) break;
    std::string_view body = rest.substr(s + beginKw.size(), e - s - beginKw.size());
    if (ranges)
      ReadDisplayRanges(body, out);
    else
      ReadDisplayChars(body, out);
    // The search continues after the end keyword, so sections are read in text order.
    rest = rest.substr(e + endKw.size());
  }
  return out;
}

std::u16string DisplayEntryText(const TPDFCMapEntry& Entry, std::uint32_t Code) {
  // delta is Code's distance from the start; callers pass codes from StartCode to EndCode.
  const std::uint32_t delta = Code - Entry.StartCode;
  std::u16string s;
  std::uint16_t high = 0, low = 0;
  // A two-unit destination forming a surrogate pair is stepped as one code point, so D835 DC00 at
  // delta 1 gives D835 DC01. Other destinations shift each unit by delta with 16-bit wraparound:
  // 0x0041 at delta 2 gives 0x0043.
  if (Entry.ResultCodes.size() == 2 &&
      StepSurrogatePair(static_cast<std::uint32_t>(Entry.ResultCodes[0]),
                        static_cast<std::uint32_t>(Entry.ResultCodes[1]), delta, high, low)) {
    s.push_back(static_cast<char16_t>(high));
    s.push_back(static_cast<char16_t>(low));
    return s;
  }
  s.reserve(Entry.ResultCodes.size());
  for (std::int32_t u : Entry.ResultCodes)
    s.push_back(static_cast<char16_t>(static_cast<std::uint32_t>(u) + delta));
  return s;
}

void MergeDisplayRanges(const TPDFCMap& Entries, std::array<std::u16string, 256>& Strings) {
  // Only codes 0..255 are filled: entries starting above 255 are skipped, and others are cut at
  // 255. A later entry overwrites an earlier one's strings for the same codes.
  for (const TPDFCMapEntry& e : Entries) {
    if (e.StartCode > 255) continue;
    const unsigned top = std::min<unsigned>(e.EndCode, 255);
    for (unsigned code = e.StartCode; code <= top; ++code)
      Strings[code] = DisplayEntryText(e, code);
  }
}
