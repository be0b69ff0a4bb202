#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "CorvidPDFLibraryCommon.h"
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

// Tokens and the offset after each, read whole or in pieces of Chunk bytes.
std::vector<std::pair<std::string, std::uint64_t>> TokensAt(std::string_view content,
                                                            std::size_t chunk) {
  TKPLViewReader reader(content);
  TKPLContentTokenizer t = chunk == 0 ? TKPLContentTokenizer(content)
                                      : TKPLContentTokenizer(&reader, chunk, nullptr);
  std::vector<std::pair<std::string, std::uint64_t>> out;
  for (std::string_view tok = t.Next(); !tok.empty(); tok = t.Next())
    out.emplace_back(tok, t.Offset());
  return out;
}

// Whatever a piece's edge cuts (a token, a string and its escapes, the ">"
// of ">>", a comment), the tokens and their positions are those of the
// whole content.
TEST(ContentTokenizer, PiecesGiveTheTokensOfTheWholeContent) {
  const std::string long_literal = "(" + std::string(3 << 20, 'A') + ")";
  const std::string contents[] = {
      "BT /F1 12 Tf 72 700 Td (Hello) Tj ET",
      "(a(b)c) (a\\)b\\\\) (x\\",
      "<</A <</B 1>> /C 2>> BDC <41 42>Tj<4",
      "% comment Tj\n(A) Tj % tail\r1 0 0 1 5 5 cm%c\rq",
      "[(A)-250(B)]TJ'(A)'<<>>'",
      std::string("a\0\0\0b  \0 c", 11),
      long_literal + " Tj (" + std::string(5 << 20, '(') + "\\",
      "<" + std::string(5 << 20, '4') + "> Tj /" + std::string(5 << 20, 'n') + " x",
      "<<" + std::string(5 << 20, '>') + " <<" + std::string(5 << 20, ' ') + ">>y",
  };
  for (const std::string& content : contents) {
    const auto whole = TokensAt(content, 0);
    for (std::size_t chunk : {1, 2, 3, 7, 64, 100000}) {
      if (content.size() > 1000 && chunk < 64) continue;
      EXPECT_EQ(TokensAt(content, chunk), whole) << content.substr(0, 40) << " / " << chunk;
    }
  }
}

TEST(ContentTokenizer, LongTokensKeepTheirHeadAndSkipTheRest) {
  const std::size_t keep = kpl_limits::kMaxContentTokenBytes;
  const std::string content = "(" + std::string(3 << 20, 'A') + ") Tj";
  for (std::size_t chunk : {std::size_t{0}, std::size_t{4096}}) {
    const auto tokens = TokensAt(content, chunk);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].first, content.substr(0, keep));
    EXPECT_EQ(tokens[0].second, (3u << 20) + 2);
    EXPECT_EQ(tokens[1].first, "Tj");
  }
}

}  // namespace
