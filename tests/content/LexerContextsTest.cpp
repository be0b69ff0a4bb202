// The same texts through every reader that shares the lexing core: the
// object parser, the content tokenizer with its operand readers, and the
// CMap tokenizer. The readers differ on purpose (kObjectRules, kContentRules
// and kCMapRules side by side); this table shows each difference at work.
// It lives with the content tests, the lowest folder that links all three.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "content/CorvidPDFLibraryRenderer.h"
#include "fonts/CorvidPDFLibraryCMap.h"
#include "reading/CorvidPDFLibraryLexer.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

using namespace std::string_literals;

std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// "<bytes consumed> <value>" of the object parser, or "none".
std::string ObjectReading(std::string_view Text) {
  TPDFStructure store;
  std::int64_t length = 0;
  TPDFObject* o = store.DecodeWithLength(Text, length, 1);
  if (length == 0) return "none";
  std::string value;
  if (o->IsIndRef()) {
    value = "ref";
  } else if (TPDFNumeric* n = o->AsNumericObj()) {
    value = Num(n->AsDouble());
  } else if (TPDFString* s = o->AsStringObj()) {
    value = "s:" + s->AsString();
  } else if (o->IsName()) {
    value = "/" + o->AsNameObj()->Name();
  } else if (o->AsDictionaryObj()) {
    value = "dict";
  } else {
    value = "other";
  }
  return std::to_string(length) + " " + value;
}

// "<first token> => <operand value>" of the content tokenizer: strings as
// the text operators decode them, names as resources are looked up, the
// rest as operators read numbers.
std::string ContentReading(std::string_view Text) {
  TKPLContentTokenizer t(Text);
  const std::string_view tok = t.Next();
  if (tok.empty()) return "none";
  std::string value;
  if (tok[0] == '(') {
    value = "s:" + TPDFStructure::DecodeString(tok);
  } else if (tok[0] == '<' && tok.substr(0, 2) != "<<") {
    value = "s:" + TPDFStructure::DecodeHex(tok);
  } else if (tok[0] == '/') {
    value = "/" + kpl_lex::DecodeNameEscapes(tok.substr(1));
  } else if (tok.substr(0, 2) == "<<") {
    value = "dict";
  } else {
    value = Num(ContentNumber(tok));
  }
  return std::string(tok) + " => " + value;
}

// "<first token> => <code>" of the CMap tokenizer: the token read as a code
// or number, "no code" when it is none.
std::string CMapReading(std::string_view Text) {
  std::size_t pos = 0;
  const std::string_view tok = NextCMapToken(Text, pos);
  if (tok.empty()) return "none";
  std::string value = "no code";
  try {
    std::uint32_t code = 0;
    if (ParseCode(tok, code)) value = std::to_string(code);
  } catch (const EKPLError&) {
  }
  return std::string(tok) + " => " + value;
}

struct TReading {
  std::string Text;
  std::string Object;
  std::string Content;
  std::string CMap;
};

TEST(LexerContexts, SameTextThroughEveryReader) {
  const TReading cases[] = {
      // Where all agree: comments are white space, names end at white space.
      {"%c\n/A#42 x", "8 /AB", "/A#42 => /AB", "/A#42 => no code"},
      {"<41 42> x", "7 s:AB", "<41 42> => s:AB", "<41 42> => no code"},
      {"12 x", "2 12", "12 => 12", "12 => 12"},
      // Token ends: "(" ends a name for objects and content, not for CMaps;
      // "}" and ")" end none of them; "%" ends every token.
      {"/A(b) x", "2 /A", "/A => /A", "/A(b) => no code"},
      {"/A}) x", "3 /A}", "/A}) => /A})", "/A}) => no code"},
      {"/A%c\n", "2 /A", "/A => /A", "/A => no code"},
      {"/A[1] x", "2 /A", "/A => /A", "/A => no code"},
      // A token cut off by the end of the text is no CMap token.
      {"/A", "2 /A", "/A => /A", "none"},
      // Literal strings: an unknown escape keeps its backslash in objects
      // and loses it in content; raw CR LF reads as LF in objects only.
      {"(a\\qb) x", "6 s:a\\qb", "(a\\qb) => s:aqb", "(a\\qb) => no code"},
      {"(a\r\nb) x", "6 s:a\nb", "(a\r\nb) => s:a\r\nb", "(a => no code"},
      {"(a\\)b) x", "6 s:a)b", "(a\\)b) => s:a)b", "(a\\)b) => no code"},
      // Content passes over any escaped byte, objects only \( \) \\ and not
      // in the last two bytes: "\)" at the end closes the object's string,
      // whose last backslash is kept; content drops a backslash left last.
      {"(a\\x)b)", "5 s:a\\x", "(a\\x) => s:ax", "none"},
      {"(a\\)", "4 s:a\\", "(a\\) => s:a", "none"},
      // An unclosed string is no object, runs to the end as content.
      {"(a(b) x", "none", "(a(b) x => s:a(b) ", "(a(b) => no code"},
      // Hex strings: junk is dropped by objects; content keeps letters and
      // reads a non-hex pair as 0; a CMap code with junk is no code.
      {"<4G1> x", "5 s:A", "<4G1> => s:\0\x10"s, "<4G1> => no code"},
      {"<41", "3 s:A", "<41 => s:", "none"},
      // Dictionaries: parsed whole by objects; the content token ends at the
      // first ">>", the CMap token one byte after the first ">".
      {"<</A 1>x>> y", "6 dict", "<</A 1>x>> => dict", "<</A 1>x => no code"},
      {"<</A<</B 1>> >> y", "15 dict", "<</A<</B 1>> => dict", "<</A<</B 1>> => no code"},
      // Numbers: "E" exponents are objects' only; content reads "-" runs
      // and stops at other bytes; CMaps take a whole signed integer.
      {"1.5E2 x", "5 150", "1.5E2 => 1.5", "1.5E2 => no code"},
      {"+5 x", "none", "+5 => 0", "+5 => 5"},
      {"--3 x", "1 0", "--3 => -3", "--3 => no code"},
      {"-.5 x", "3 -0.5", "-.5 => -0.5", "-.5 => no code"},
      {"5. x", "2 5", "5. => 5", "5. => no code"},
      {"5 0 R x", "5 ref", "5 => 5", "5 => 5"},
      {"-7 x", "2 -7", "-7 => -7", "-7 => no code"},
      // Bytes that start no object.
      {"]x y", "none", "] => 0", "] => no code"},
      {"Tj) x", "none", "Tj) => 0", "Tj) => no code"},
  };
  for (const TReading& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Text));
    EXPECT_EQ(ObjectReading(c.Text), c.Object);
    EXPECT_EQ(ContentReading(c.Text), c.Content);
    EXPECT_EQ(CMapReading(c.Text), c.CMap);
  }
}

// The three number forms over the same texts (object texts as the object
// parser delimits them).
TEST(LexerContexts, NumberForms) {
  struct Case {
    const char* Text;
    const char* Object;
    const char* Content;
    const char* CMap;
  } cases[] = {
      {"12", "12", "12", "12"},
      {"-12", "-12", "-12", "-12"},
      {"+12", "0", "0", "12"},
      {"+-12", "0", "0", "none"},
      {"1.5E2", "150", "1.5", "none"},
      {"1.5E", "1.5", "1.5", "none"},
      {"123456789012", "1.23457e+11", "1.23457e+11", "none"},
      {"2147483648", "2.14748e+09", "2.14748e+09", "none"},
      {"-2147483648", "-2.14748e+09", "-2.14748e+09", "-2.14748e+09"},
      {"1e400", "1", "1", "none"},
      {".", "0", "0", "none"},
      {"-", "0", "-0", "none"},
  };
  auto read = [](std::string_view Text, const kpl_lex::TKPLLexRules& Rules) -> std::string {
    double v = 0;
    return kpl_lex::ReadNumber(Text, Rules.Number, v) ? Num(v) : "none";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::string_view text(c.Text);
    const kpl_lex::TKPLNumberSpan span = kpl_lex::ScanObjectNumber(text, 0);
    EXPECT_EQ(read(text.substr(0, span.End), kpl_lex::kObjectRules), c.Object);
    EXPECT_EQ(read(text, kpl_lex::kContentRules), c.Content);
    EXPECT_EQ(read(text, kpl_lex::kCMapRules), c.CMap);
  }
}

}  // namespace
