#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/CorvidPDFLibraryRenderer.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

std::vector<std::string> Tokens(std::string_view content) {
  TKPLContentTokenizer t(content);
  std::vector<std::string> out;
  for (std::string_view tok = t.Next(); !tok.empty(); tok = t.Next()) out.emplace_back(tok);
  return out;
}

struct TokenCase {
  const char* content;
  std::vector<std::string> tokens;
};

TEST(ContentTokenizer, SplitsContentIntoTokens) {
  const TokenCase cases[] = {
      {"(a(b)c) Tj", {"(a(b)c)", "Tj"}},
      {"(a\\)b\\\\) Tj", {"(a\\)b\\\\)", "Tj"}},
      {"(unclosed (string", {"(unclosed (string"}},
      {"<</A <</B 1>> /C 2>> BDC", {"<</A <</B 1>>", "/C", "2>>", "BDC"}},
      {"<</A 1", {"<</A 1"}},
      {"<41 42>Tj<4", {"<41 42>", "Tj", "<4"}},
      {"[(A)-250(B)]TJ", {"[", "(A)", "-250", "(B)", "]", "TJ"}},
      {"/F1/F2 12 Tf", {"/F1", "/F2", "12", "Tf"}},
      {"abc(x)def/g<h>i[j]k", {"abc", "(x)", "def", "/g", "<h>", "i", "[", "j", "]", "k"}},
      {"Tj) x{y} a'b", {"Tj)", "x{y}", "a'b"}},
      {"'(A)'", {"'", "(A)", "'"}},
      {"(A)'", {"(A)", "'"}},
      {"<41>'", {"<41>", "'"}},
      {"<<>>'", {"<<>>", "'"}},
      {"[]'", {"[", "]", "'"}},
      {"(A)Tj", {"(A)", "Tj"}},
      {"% comment Tj\n(A) Tj % tail", {"(A)", "Tj"}},
      {"1 0 0 1 5 5 cm%c\rq", {"1", "0", "0", "1", "5", "5", "cm", "q"}},
      {"(100%) Tj", {"(100%)", "Tj"}},
      {" \t\r\n\f", {}},
      {"x", {"x"}},
  };
  for (const TokenCase& c : cases) EXPECT_EQ(Tokens(c.content), c.tokens) << c.content;
}

TEST(ContentTokenizer, NulIsWhiteSpace) {
  EXPECT_EQ(Tokens(std::string_view("a\0b", 3)), (std::vector<std::string>{"a", "b"}));
}

// The same text read by the content tokenizer and by the object parser: the
// content rules keep a dictionary to its first ">>", read "1.5e3" and
// "5 0 R" as separate operands, and let ")" and "{" continue a token; the
// object parser balances dictionaries and reads whole objects.
TEST(ContentTokenizer, DiffersFromTheObjectRulesOnPurpose) {
  struct Case {
    const char* text;
    std::string token;         // first content token
    std::int64_t objectBytes;  // bytes the object parser reads (0: no object)
  } cases[] = {
      {"(a(b)c) x", "(a(b)c)", 7},
      {"<4142> x", "<4142>", 6},
      {"/F1/F2", "/F1", 3},
      {"/A#20B x", "/A#20B", 6},
      {"<</A <</B 1>> >> x", "<</A <</B 1>>", 16},
      {"1.5e3 x", "1.5e3", 3},
      {"5 0 R x", "5", 5},
      {"[1 2] x", "[", 5},
      {"Tj) x", "Tj)", 0},
      {"a{b} x", "a{b}", 0},
  };
  for (const Case& c : cases) {
    TKPLContentTokenizer t(c.text);
    EXPECT_EQ(t.Next(), c.token) << c.text;
    TPDFStructure store;
    std::int64_t length = 0;
    store.DecodeWithLength(c.text, length, 1);
    EXPECT_EQ(length, c.objectBytes) << c.text;
  }
}

TEST(ContentTokenizer, UnendedTokensCostOneScan) {
  // A dictionary, hex string or literal string that never ends takes the
  // rest of the content as one token.
  for (const char* open : {"<<", "<", "("}) {
    std::string content = std::string(open) + std::string(1 << 20, 'a');
    for (int k = 0; k < 1000; ++k) content += std::string(" ") + open;
    EXPECT_EQ(Tokens(content).size(), 1u) << open;
  }
}

}  // namespace
