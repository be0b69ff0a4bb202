// The object-syntax parser of TPDFStructure: PDF object text to object trees.
// It walks the text in place by position (no token list, no copy of the
// source) and creates every object through the store.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

#include "CorvidPDFLibraryCommon.h"
#include "CorvidPDFLibraryDiagnostics.h"
#include "reading/CorvidPDFLibraryLexer.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

using kpl_lex::Is;
using kpl_lex::kDelimiter;
using kpl_lex::kDigit;
using kpl_lex::kWhite;

constexpr const kpl_lex::TKPLLexRules& kRules = kpl_lex::kObjectRules;

// A dictionary being parsed switches to a hashed key index beyond this many
// entries, so that a dictionary with a huge number of keys stays linear.
constexpr std::size_t kDictIndexThreshold = 16;

// Truncation toward zero to the low 32 bits of the 64-bit result (0 when the
// value is not representable).
std::int32_t TruncToInt32(double v) {
  if (!std::isfinite(v)) return 0;
  double t = std::trunc(v);
  if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return 0;
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(t))));
}

class TObjectParser {
 public:
  TObjectParser(TPDFStructure& store, std::string_view text, std::size_t pos)
      : S(store), T(text), N(text.size()), P(pos) {}

  std::size_t Position() const { return P; }

  // Advances over white space and comments (a comment runs up to, not over,
  // the next LF or CR).
  void Skip() { P = kpl_lex::SkipWhiteAndComments(T, P); }

  // The object at the position, or nullptr (nothing consumed) when none
  // starts there.
  TPDFObject* Parse() {
    if (P >= N || NestingCut) return nullptr;
    auto c = U(P);
    bool opensDict = c == '<' && P + 1 < N && U(P + 1) == '<' && P + 4 <= N;
    bool opensArray = c == '[' && P + 1 < N;
    if (opensDict || opensArray) {
      // Too deep: this container and every enclosing one end here.
      if (Depth >= kpl_limits::kMaxObjectNesting) {
        PDFWarnLazy([] {
          return "arrays and dictionaries nested deeper than " +
                 std::to_string(kpl_limits::kMaxObjectNesting) + ": the object is cut there";
        });
        NestingCut = true;
        return nullptr;
      }
      return opensDict ? ParseDictionary() : ParseArray();
    }
    if (c == 't' && Keyword("true")) return S.NewBoolean(true);
    if (c == 'f' && Keyword("false")) return S.NewBoolean(false);
    if (c == 'n' && Keyword("null")) return S.NewNull();
    if (c == '-' || c == '.' || Is(T[P], kDigit)) return ParseNumberOrRef();
    if (P + 1 < N) {
      if (c == '(') return ParseLiteral();
      if (c == '<') return ParseHex();
      // So do names inside containers (/Annot, /Link, /GoTo ...); a name
      // standing alone may become an indirect object and stays its own.
      if (c == '/') return ParseName(Depth > 0);
    }
    return nullptr;
  }

 private:
  std::uint8_t U(std::size_t i) const { return static_cast<std::uint8_t>(T[i]); }

  bool Keyword(std::string_view word) {
    if (T.compare(P, word.size(), word) != 0) return false;
    std::size_t end = P + word.size();
    if (end < N && !Is(T[end], kWhite | kRules.TokenEnd)) return false;
    P = end;
    return true;
  }

  TPDFObject* ParseDictionary() {
    P += 2;
    ++Depth;
    TPDFDictionary* dict = S.NewDictionary();
    std::unordered_map<std::string_view, std::size_t> index;
    for (;;) {
      Skip();
      // Keys repeat across thousands of dictionaries (every link annotation
      // has the same few): one shared name object per key value.
      TPDFObject* key = P + 1 < N && U(P) == '/' && !NestingCut ? ParseName(true) : Parse();
      Skip();
      TPDFObject* value = Parse();
      if (!key || !value || !key->IsName()) break;
      auto* name = static_cast<TPDFName*>(key);
      // A repeated key replaces the earlier entry (key and value) in place.
      std::int32_t found = -1;
      if (dict->Entries.size() > kDictIndexThreshold) {
        if (index.empty())
          for (std::size_t i = 0; i < dict->Entries.size(); ++i)
            index.emplace(dict->Entries[i].Key->Name(), i);
        auto it = index.find(name->Name());
        if (it != index.end()) found = static_cast<std::int32_t>(it->second);
      } else {
        found = dict->FindIndexByKeyName(name->Name());
      }
      if (found >= 0) {
        auto& entry = dict->Entries[static_cast<std::size_t>(found)];
        if (!index.empty()) {
          index.erase(entry.Key->Name());
          index.emplace(name->Name(), static_cast<std::size_t>(found));
        }
        entry = {name, value};
      } else {
        if (!index.empty()) index.emplace(name->Name(), dict->Entries.size());
        dict->Entries.push_back({name, value});
      }
    }
    if (P + 1 < N && U(P) == '>' && U(P + 1) == '>') P += 2;
    --Depth;
    return dict;
  }

  TPDFObject* ParseArray() {
    P += 1;
    ++Depth;
    TPDFArray* array = S.NewArray();
    for (;;) {
      Skip();
      TPDFObject* item = Parse();
      if (!item) break;
      if (array->Items.empty() && item->IsIndRef()) ReserveForReferences(array);
      array->Items.push_back(item);
    }
    if (P < N && U(P) == ']') ++P;
    --Depth;
    return array;
  }

  // Big Kids/Annots/Contents arrays: one reservation for every "R" up to the
  // closing bracket, looking a bounded distance ahead.
  void ReserveForReferences(TPDFArray* array) {
    std::size_t window = std::min(N - P, kpl_limits::kArrayReserveScanBytes);
    const char* start = T.data() + P;
    const void* close = std::memchr(start, ']', window);
    std::size_t span =
        close ? static_cast<std::size_t>(static_cast<const char*>(close) - start) : window;
    auto count = static_cast<std::size_t>(std::count(start, start + span, 'R'));
    array->Items.reserve(std::min(count, kpl_limits::kMaxArrayReserveSlots) + 1);
  }

  TPDFObject* ParseNumberOrRef() {
    const kpl_lex::TKPLNumberSpan span = kpl_lex::ScanObjectNumber(T, P);
    const double value = kpl_lex::ObjectNumberValue(T.substr(P, span.End - P));
    P = span.End;
    if (!span.Dot) {
      // "num gen R": a second integer and the R keyword make a reference.
      const kpl_lex::TKPLReferenceTail ref = kpl_lex::ReferenceTail(T, P);
      if (ref.Found) {
        P = ref.End;
        return S.NewIndirectRef(TruncToInt32(value),
                                TruncToInt32(kpl_lex::ObjectNumberValue(ref.Generation)));
      }
    }
    return S.NewNumeric(value);
  }

  TPDFObject* ParseLiteral() {
    const kpl_lex::TKPLSpan span = kpl_lex::LiteralSpan(T, P, kRules);
    if (!span.Found) return nullptr;  // unterminated: no object
    std::string bytes = kpl_lex::DecodeLiteralBody(span.Body, kRules);
    P = span.End;
    return S.NewString(bytes, smLiteral);
  }

  TPDFObject* ParseHex() {
    const kpl_lex::TKPLSpan span = kpl_lex::HexSpan(T, P, kRules);
    P = span.End;
    return S.NewString(kpl_lex::DecodeHexBody(span.Body, kRules.HexJunk), smHex);
  }

  TPDFObject* ParseName(bool Shared = false) {
    const std::size_t end = kpl_lex::RegularEnd(T, P + 1, kRules.TokenEnd);
    std::string_view raw = T.substr(P + 1, end - P - 1);
    P = end;
    if (Shared && raw.find('#') == std::string_view::npos) return S.SharedName(raw);
    std::string name = kpl_lex::DecodeNameEscapes(raw);
    return Shared ? S.SharedName(name) : S.NewName(name);
  }

  TPDFStructure& S;
  std::string_view T;
  std::size_t N;
  std::size_t P;
  int Depth = 0;
  bool NestingCut = false;
};

}  // namespace

TPDFObject* TPDFStructure::DecodeWithLength(std::string_view Source, std::int64_t& ObjectLength,
                                            std::int64_t StartPos) {
  ObjectLength = 0;
  if (Source.empty() || StartPos < 1 || static_cast<std::uint64_t>(StartPos) > Source.size())
    return NewNull();
  try {
    std::size_t start = static_cast<std::size_t>(StartPos - 1);
    TObjectParser parser(*this, Source, start);
    parser.Skip();
    TPDFObject* result = parser.Parse();
    if (!result) return NewNull();
    ObjectLength = static_cast<std::int64_t>(parser.Position() - start);
    return result;
  } catch (const EKPLError&) {
  } catch (const std::bad_alloc&) {
  }
  ObjectLength = 0;
  return NewNull();
}

TPDFObject* TPDFStructure::Decode(std::string_view Source) {
  std::int64_t ignored = 0;
  return DecodeWithLength(Source, ignored, 1);
}

std::string TPDFStructure::DecodeString(std::string_view Source) {
  // The delimiters are dropped unchecked: the content tokenizer found them.
  if (Source.size() < 2) return {};
  return kpl_lex::DecodeLiteralBody(Source.substr(1, Source.size() - 2), kpl_lex::kContentRules);
}

std::string TPDFStructure::DecodeHex(std::string_view Source) {
  if (Source.size() < 2 || Source.front() != '<' || Source.back() != '>') return {};
  return kpl_lex::DecodeHexBody(Source.substr(1, Source.size() - 2),
                                kpl_lex::kContentRules.HexJunk);
}
