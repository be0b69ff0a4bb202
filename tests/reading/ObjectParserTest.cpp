// Object-syntax parser: numbers, names, strings, containers and hostile text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "CorvidPDFLibraryCommon.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace {

// Compact, unambiguous rendering of a parsed tree for table comparisons.
std::string Describe(TPDFObject* o) {
  // A null pointer renders as "<nothing>", which differs from "null", the rendering of a parsed
  // null object. The table test asserts a non-null result, so rows expecting "null" show that the
  // parser returned a null object rather than nothing.
  if (!o) return "<nothing>";
  std::string out;
  switch (o->Kind()) {
    case TPDFObjectKind::okNull:
      return "null";
    case TPDFObjectKind::okBoolean:
      return o->AsBooleanObj()->AsBoolean() ? "true" : "false";
    case TPDFObjectKind::okNumeric: {
      char buf[64];
      // With ten significant digits and trailing zeros dropped, 12345678901234 renders as
      // 1.23456789e+13, "5." renders as 5 and a 400-digit fraction renders as 0.1111111111.
      std::snprintf(buf, sizeof buf, "%.10g", o->AsNumericObj()->AsDouble());
      return buf;
    }
    case TPDFObjectKind::okName:
    case TPDFObjectKind::okString: {
      const std::string& v = o->IsName() ? o->AsNameObj()->Name() : o->AsStringObj()->AsString();
      // Names get a leading "/", hex strings get h' and literal strings get '. Only strings get
      // the closing quote added below.
      out = o->IsName() ? "/" : (o->AsStringObj()->StringMode == smHex ? "h'" : "'");
      for (char c : v) {
        auto b = static_cast<unsigned char>(c);
        // Any byte outside printable ASCII, including space, prints as \xNN, and so does the
        // backslash itself. A newline therefore renders as \x0A and a backslash as \x5C, so an
        // escape in the output can never be confused with a literal backslash.
        if (b >= 0x21 && b <= 0x7E && b != '\\') {
          out.push_back(c);
        } else {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", b);
          out += buf;
        }
      }
      if (!o->IsName()) out.push_back('\'');
      return out;
    }
    case TPDFObjectKind::okArray: {
      out = "[";
      for (TPDFObject* item : o->AsArrayObj()->Items)
        out += (out.size() > 1 ? " " : "") + Describe(item);
      return out + "]";
    }
    case TPDFObjectKind::okDictionary: {
      out = "{";
      for (const TPDFEntry& e : o->AsDictionaryObj()->Entries)
        out += (out.size() > 1 ? " " : "") + Describe(e.Key) + ":" + Describe(e.Value);
      return out + "}";
    }
    // Only the kind of a stream is shown, not its dictionary or data.
    case TPDFObjectKind::okStream:
      return "stream";
    case TPDFObjectKind::okIndRef:
      // A reference renders as object number, comma, generation and R, so "12 0 R" becomes
      // "12,0R".
      return std::to_string(o->AsIndRefObj()->ObjNum) + "," +
             std::to_string(o->AsIndRefObj()->GenNum) + "R";
  }
  return "?";
}

struct ParseCase {
  const char* name;
  std::string text;
  std::string expected;   // Describe() of the result
  // For example, "-17 " consumes 3 because the trailing space is not counted. A value of 0 means
  // the parser consumed nothing.
  std::int64_t consumed;  // ObjectLength from position 1
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, DecodesAndReportsLength) {
  const ParseCase& c = GetParam();
  TPDFStructure store;
  // Starting at -1 makes a call that never writes the length fail every row, including the rows
  // that expect 0.
  std::int64_t length = -1;
  // The start position is 1-based, so 1 is the first character of the text.
  TPDFObject* obj = store.DecodeWithLength(c.text, length, 1);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(Describe(obj), c.expected);
  EXPECT_EQ(length, c.consumed);
  // Every freshly decoded object is expected to report that it has not changed.
  EXPECT_FALSE(obj->HasChanged());
}

using namespace std::string_literals;

// Only an uppercase E starts an exponent, and a second dot ends the number. An out-of-range
// exponent yields 0, a lone "-" or "." yields 0 after consuming one byte, and "+" does not start a
// number at all. A leading comment is skipped but still counted, so "% note\n 7" consumes 9.
const ParseCase kNumbers[] = {
    {"Integer", "42", "42", 2},
    {"Negative", "-17 ", "-17", 3},
    {"LeadingDot", "-.5", "-0.5", 3},
    {"TrailingDot", "5.", "5", 2},
    {"LoneDot", ".", "0", 1},
    {"LoneMinus", "-", "0", 1},
    {"TwoMinusFirstNumber", "--3", "0", 1},
    {"PlusIsNothing", "+5", "null", 0},
    {"Exponent", "1.5E2", "150", 5},
    {"NegativeExponent", "25E-1", "2.5", 5},
    {"LowerCaseEIsNotExponent", "1.5e2", "1.5", 3},
    {"NineDigits", "123456789", "123456789", 9},
    {"LongInteger", "12345678901234", "1.23456789e+13", 14},
    {"SecondDotEnds", "1.2.3", "1.2", 3},
    {"HugeExponentIsZero", "1E999", "0", 5},
    {"LongFraction", "0." + std::string(400, '1'), "0.1111111111", 402},
    {"CommentBefore", "% note\n 7", "7", 9},
};
// Each test is named after its row's label, so every label in a table must be unique and usable as
// a test name.
INSTANTIATE_TEST_SUITE_P(Numbers, ParseTable, ::testing::ValuesIn(kNumbers),
                         [](const auto& i) { return std::string(i.param.name); });

// A reference needs the trailing R, and a dotted first number is never treated as a reference.
// Inside an array, letters glued to the R end the array after the reference, so "[1 0 Rabc 2]"
// stops after 6 bytes. "--3" splits into 0 and -3.
const ParseCase kReferences[] = {
    {"Reference", "12 0 R", "12,0R", 6},
    {"ReferenceWithComment", "12 %c\n 3 R", "12,3R", 10},
    {"NoR", "12 0 obj", "12", 2},
    {"DottedFirstIsNumber", "1.0 0 R", "1", 3},
    {"RFollowedByLetter", "4 0 Rx", "4,0R", 5},
    {"ArrayOfRefs", "[1 0 R 2 0 R]", "[1,0R 2,0R]", 13},
    {"ArrayOfNumbers", "[1 2 3]", "[1 2 3]", 7},
    {"RThenLetterEndsArray", "[1 0 Rabc 2]", "[1,0R]", 6},
    {"TwoMinusInArray", "[--3]", "[0 -3]", 5},
};
INSTANTIATE_TEST_SUITE_P(References, ParseTable, ::testing::ValuesIn(kReferences),
                         [](const auto& i) { return std::string(i.param.name); });

// A keyword must end at a delimiter, so "truex" gives null and consumes nothing. In names, #xx is
// decoded only when two hex digits of either case follow; otherwise it is kept literally. A "/"
// ends a name but "}" does not, "/ x" gives the empty name, and a lone "/" at the end of the text
// gives null.
const ParseCase kKeywordsAndNames[] = {
    {"True", "true", "true", 4},
    {"False", "false ", "false", 5},
    {"Null", "null", "null", 4},
    {"TrueThenLetter", "truex", "null", 0},
    {"TrueInArray", "[true]", "[true]", 6},
    {"BareKeyword", "obj", "null", 0},
    {"CloseBracket", "]", "null", 0},
    {"Name", "/Type", "/Type", 5},
    {"NameHexEscape", "/A#42C", "/ABC", 6},
    {"NameShortEscapeKept", "/A#4", "/A#4", 4},
    {"NameBadEscapeKept", "/A#G1", "/A#G1", 5},
    {"NameLowerHex", "/a#2fb", "/a/b", 6},
    {"NameBraceKept", "/A}B ", "/A}B", 4},
    {"NameEndsAtDelimiter", "/A/B", "/A", 2},
    {"EmptyName", "/ x", "/", 1},
    {"SlashAtEnd", "/", "null", 0},
};
INSTANTIATE_TEST_SUITE_P(KeywordsAndNames, ParseTable, ::testing::ValuesIn(kKeywordsAndNames),
                         [](const auto& i) { return std::string(i.param.name); });

// Unescaped parentheses nest and escaped ones do not. An octal escape takes at most three digits
// and wraps modulo 256, so \777 = 511 gives 0xFF. Unknown escapes keep their backslash, line
// continuations vanish and raw CR or CRLF become LF. In hex strings, whitespace and non-hex bytes
// are skipped and an odd final digit is padded with 0, so "6" gives "`".
const ParseCase kStrings[] = {
    {"Literal", "(Hello)", "'Hello'", 7},
    {"Nested", "(a(b)c)", "'a(b)c'", 7},
    {"EscapedClose", "(a\\)b)", "'a)b'", 6},
    {"EscapedOpenDoesNotNest", "(a\\(b)c)", "'a(b'", 6},
    {"OctalA", "(\\101)", "'A'", 6},
    {"OctalThreeDigitsMax", "(\\0053)", "'\\x053'", 7},
    {"OctalModulo", "(\\777)", "'\\xFF'", 6},
    {"UnknownEscapeKept", "(\\q)", "'\\x5Cq'", 4},
    {"Escapes", "(\\n\\r\\t\\b\\f\\\\)", "'\\x0A\\x0D\\x09\\x08\\x0C\\x5C'", 14},
    {"ContinuationCRLF", "(a\\\r\nb)", "'ab'", 7},
    {"ContinuationLF", "(a\\\nb)", "'ab'", 6},
    {"ContinuationCR", "(a\\\rb)", "'ab'", 6},
    {"RawCRLFIsLF", "(a\r\nb)", "'a\\x0Ab'", 6},
    {"RawCRIsLF", "(a\rb)", "'a\\x0Ab'", 5},
    {"Unterminated", "(abc", "null", 0},
    {"BackslashNearEndNotEscape", "(a\\)", "'a\\x5C'", 4},
    {"Hex", "<48656c6c6F>", "h'Hello'", 12},
    {"HexSpacesAndOdd", "<48 65 6c 6C6>", "h'Hell`'", 14},
    {"HexJunkIgnored", "<4x8>", "h'H'", 5},
    {"HexUnterminated", "<414", "h'A@'", 4},
    {"EmptyHex", "<>", "h''", 2},
};
INSTANTIATE_TEST_SUITE_P(Strings, ParseTable, ::testing::ValuesIn(kStrings),
                         [](const auto& i) { return std::string(i.param.name); });

// A repeated key replaces the earlier value in place, and a key without a value is dropped. A key
// that is not a name ends the dictionary. A missing close, or an unterminated string inside a
// container, still keeps the members read so far. "<<>" lacks ">>" and so parses as an empty hex
// string. Empty, blank or comment-only text gives null with length 0.
const ParseCase kContainers[] = {
    {"Dictionary", "<</Type/Page/Count 3>>", "{/Type:/Page /Count:3}", 22},
    {"DuplicateKeyReplaced", "<< /A 1 /B 2 /A 2 >>", "{/A:2 /B:2}", 20},
    {"KeyWithoutValue", "<< /A >>", "{}", 8},
    {"NonNameKeyStops", "<< /A 1 2 /B 3 >>", "{/A:1}", 12},
    {"MissingClose", "<< /A 1", "{/A:1}", 7},
    {"EmptyDict", "<<>>", "{}", 4},
    {"ShortDictIsHex", "<<>", "h''", 3},
    {"NestedArrays", "[[1][2 [3]]]", "[[1] [2 [3]]]", 12},
    {"ArrayMissingClose", "[1 2", "[1 2]", 4},
    {"ArrayEndsAtJunk", "[1 x 2]", "[1]", 3},
    {"UnterminatedStringEndsArray", "[1 (abc", "[1]", 3},
    {"UnterminatedStringEndsDict", "<< /A 1 /B (x >>", "{/A:1}", 11},
    {"LoneBracket", "[", "null", 0},
    {"DictWithRefs", "<< /Kids [3 0 R 4 0 R] /Parent 1 0 R >>", "{/Kids:[3,0R 4,0R] /Parent:1,0R}",
     39},
    {"Empty", "", "null", 0},
    {"OnlyWhite", " \r\n\t", "null", 0},
    {"OnlyComment", "% 5", "null", 0},
};
INSTANTIATE_TEST_SUITE_P(Containers, ParseTable, ::testing::ValuesIn(kContainers),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(ObjectParser, StartPositionIsOneBasedAndLengthCountsFromThere) {
  TPDFStructure store;
  std::string text = "1 0 obj\n<< /A 1 >>\nendobj";
  std::int64_t length = 0;
  // The length of 11 covers this LF plus the 10 bytes of "<< /A 1 >>", and it stops before the
  // following newline.
  TPDFObject* obj = store.DecodeWithLength(text, length, 8);  // the LF before <<
  EXPECT_EQ(Describe(obj), "{/A:1}");
  EXPECT_EQ(length, 11);
  // Position 0 and positions past the end both give null, and the length is reset to 0.
  EXPECT_EQ(Describe(store.DecodeWithLength(text, length, 0)), "null");
  EXPECT_EQ(Describe(store.DecodeWithLength(text, length, 1000)), "null");
  EXPECT_EQ(length, 0);
}

TEST(ObjectParser, DeepNestingIsCutAtTheBound) {
  for (const char* open : {"[", "<< /K "}) {
    TPDFStructure store;
    std::string text;
    // The text holds 100000 opening tokens. The loop follows the first array item or the /K value
    // down the tree and counts how many containers the parser actually built before the bound cut
    // it off.
    for (int i = 0; i < 100000; ++i) text += open;
    std::int64_t length = 0;
    TPDFObject* obj = store.DecodeWithLength(text, length, 1);
    int depth = 0;
    while (obj && (obj->IsArray() || obj->IsDictionary())) {
      ++depth;
      obj = obj->IsArray() ? obj->AsArrayObj()->GetItem(0)
                           : obj->AsDictionaryObj()->FindValueByKeyName("K");
    }
    EXPECT_EQ(depth, kpl_limits::kMaxObjectNesting) << open;
  }
}

TEST(ObjectParser, ManyDistinctKeysStayLinearAndKeepLastDuplicate) {
  TPDFStructure store;
  std::string text = "<<";
  // The text holds 20000 distinct keys followed by a repeat of K5. The count stays 20000, the
  // value becomes -1, and entry 5 is still K5, so the duplicate replaced its value without moving
  // the entry.
  for (int i = 0; i < 20000; ++i) text += " /K" + std::to_string(i) + " " + std::to_string(i);
  text += " /K5 -1 >>";
  TPDFObject* obj = store.Decode(text);
  ASSERT_TRUE(obj->IsDictionary());
  EXPECT_EQ(obj->AsDictionaryObj()->Count(), 20000);
  EXPECT_EQ(obj->AsDictionaryObj()->IntValue("K5", 0), -1);
  EXPECT_EQ(obj->AsDictionaryObj()->GetEntry(5).Key->Name(), "K5");
}

TEST(ObjectParser, ArrayOfManyRefsReservesBoundedSlots) {
  TPDFStructure store;
  // After one reference come 1<<20 stray R bytes. Only one item is kept, and the reserved capacity
  // stays within kMaxArrayReserveSlots + 1 instead of growing with the R count.
  std::string text = "[1 0 R" + std::string(1 << 20, 'R') + "]";
  TPDFObject* obj = store.Decode(text);
  ASSERT_TRUE(obj->IsArray());
  EXPECT_EQ(obj->AsArrayObj()->Count(), 1);
  EXPECT_LE(obj->AsArrayObj()->Items.capacity(), kpl_limits::kMaxArrayReserveSlots + 1);
}

struct BytesCase {
  const char* name;
  std::string input;
  std::string expected;
};

class DecodeStringTable : public ::testing::TestWithParam<BytesCase> {};
// DecodeString takes a whole literal string including its outer delimiters.
TEST_P(DecodeStringTable, Decodes) {
  EXPECT_EQ(TPDFStructure::DecodeString(GetParam().input), GetParam().expected);
}
// Unlike the parser, DecodeString drops the backslash of an unknown escape and keeps a raw CR. It
// also strips the first and last bytes without checking that they are parentheses, so "xaby" gives
// "ab". Input shorter than two bytes gives an empty result.
INSTANTIATE_TEST_SUITE_P(ContentStrings, DecodeStringTable,
                         ::testing::Values(BytesCase{"Plain", "(abc)", "abc"},
                                           BytesCase{"UnknownEscapeDropsBackslash", "(\\q)", "q"},
                                           BytesCase{"OneOctalDigit", "(\\5)", "\x05"},
                                           BytesCase{"OctalThenDigit", "(\\0053)",
                                                     "\x05"
                                                     "3"},
                                           BytesCase{"Escapes", "(\\b\\t\\n\\f\\r\\(\\)\\\\)",
                                                     "\b\t\n\f\r()\\"},
                                           BytesCase{"ContinuationCRLF", "(a\\\r\nb)", "ab"},
                                           BytesCase{"ContinuationLF", "(a\\\nb)", "ab"},
                                           BytesCase{"RawCRKept", "(a\rb)", "a\rb"},
                                           BytesCase{"TrailingBackslash", "(a\\)", "a"},
                                           BytesCase{"FirstAndLastUnchecked", "xaby", "ab"},
                                           BytesCase{"TooShort", "(", ""}),
                         [](const auto& i) { return std::string(i.param.name); });

class DecodeHexTable : public ::testing::TestWithParam<BytesCase> {};
// DecodeHex returns an empty result unless both angle brackets are present. Spaces are skipped and
// an odd digit count is padded, so "<414>" gives "A@".
TEST_P(DecodeHexTable, Decodes) {
  EXPECT_EQ(TPDFStructure::DecodeHex(GetParam().input), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    HexStrings, DecodeHexTable,
    ::testing::Values(BytesCase{"Plain", "<414243>", "ABC"},
                      BytesCase{"LowerCaseAndSpaces", "<61 6a>", "aj"},
                      BytesCase{"OddCount", "<414>", "A@"},
                      BytesCase{"LetterBeyondFIsZero", "<4G41>", std::string("\0A", 2)},
                      BytesCase{"NoBrackets", "4142", ""}, BytesCase{"NoClose", "<4142", ""},
                      BytesCase{"Empty", "<>", ""}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
