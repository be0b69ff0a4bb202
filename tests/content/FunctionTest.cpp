/*
 * Tests how PDF functions of types 0, 2, 3 and 4 load through TKPLFunction::Load and how they
 * evaluate. Each function is built from dictionary text, or from a stream with that dictionary,
 * using the fixture's Parse, Stream and Define. A table of cases is loaded, evaluated and compared
 * within 1e-3. Other cases check that calculator programs failing at run time return false with
 * zeroed outputs. Further cases check that unusable definitions load as null, and that
 * self-references, deep stitching chains and repeated parts stop the load.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContentObjectFixture.h"
#include "content/CorvidPDFLibraryFunction.h"

namespace {

class FunctionTest : public ContentObjectFixture {
 protected:
  // Loads the function whose text is Text (a dictionary, or with Data a
  // stream with that dictionary).
  std::unique_ptr<TKPLFunction> Load(const std::string& text, const std::string* data = nullptr) {
    // A null Data selects a plain parsed dictionary. Callers pass null for empty data, so an empty
    // stream body cannot be expressed through this helper.
    TPDFObject* obj = data ? Stream(text, *data) : Parse(text);
    return TKPLFunction::Load(obj);
  }
};

// Narrows each int to a char, so 0xFF becomes the byte 255. Values are written as bytes, not as
// text digits.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

struct EvalCase {
  const char* name;
  std::string dict;
  std::string data;  // empty: a plain dictionary
  std::vector<double> in;
  std::vector<double> expected;
};

TEST_F(FunctionTest, EvaluatesEachType) {
  const std::string ramp =
      "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>";
  // Worked traces. "exp three outputs" gives C0 + 0.25 (C1 - C0) = [0.75, 0, 0.25]. "stitch second
  // half reversed" takes 0.75 from [0.5 1], maps it by Encode [1 0] to 0.5, and the second part
  // gives 10 + 0.5 * 10 = 15. "sampled 1 bit" reads 0x50 as the bit samples 0 1 0 1, and x=1 picks
  // index 1. "sampled bilinear centre" averages 0, 255, 255, 255 to 0.75. "ps integer ops" gives 3
  // + 1 = 4, plus 8 from the bitshift, which is 12.
  const EvalCase cases[] = {
      // Type 2: C0 + x^N (C1 - C0), inputs clipped to the domain.
      {"exp linear", "<< /FunctionType 2 /Domain [0 1] /N 1 >>", "", {0.25}, {0.25}},
      {"exp squared", "<< /FunctionType 2 /Domain [0 1] /N 2 >>", "", {0.5}, {0.25}},
      {"exp three outputs",
       "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>",
       "",
       {0.25},
       {0.75, 0, 0.25}},
      {"exp input clipped", "<< /FunctionType 2 /Domain [0 1] /N 1 >>", "", {7}, {1}},
      {"exp output clipped to range",
       "<< /FunctionType 2 /Domain [0 1] /C1 [4] /N 1 /Range [0 2] >>",
       "",
       {1},
       {2}},
      {"exp negative base, fractional N gives 0",
       "<< /FunctionType 2 /Domain [-1 1] /N 0.5 >>",
       "",
       {-1},
       {0}},
      {"exp missing input reads 0",
       "<< /FunctionType 2 /Domain [0 1] /C0 [0.5] /N 1 >>",
       "",
       {},
       {0.5}},
      // Type 3: the subdomain holding x, its Encode mapping.
      {"stitch first half",
       "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 1 0] /Functions "
       "[<< /FunctionType 2 /Domain [0 1] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [10] "
       "/C1 [20] /N 1 >>] >>",
       "",
       {0.25},
       {0.5}},
      {"stitch second half reversed",
       "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 1 0] /Functions "
       "[<< /FunctionType 2 /Domain [0 1] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [10] "
       "/C1 [20] /N 1 >>] >>",
       "",
       {0.75},
       {15}},
      {"stitch bound belongs to the upper part",
       "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions "
       "[<< /FunctionType 2 /Domain [0 1] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [10] "
       "/C1 [20] /N 1 >>] >>",
       "",
       {0.5},
       {10}},
      // Type 0: multilinear between samples, Decode mapping, bit widths.
      {"sampled endpoints", ramp, Bytes({0, 255}), {1}, {1}},
      {"sampled linear between", ramp, Bytes({0, 255}), {0.5}, {0.5}},
      {"sampled decode",
       "<< /FunctionType 0 /Domain [0 1] /Range [0 10] /Decode [10 0] /Size [2] "
       "/BitsPerSample 8 >>",
       Bytes({0, 255}),
       {0},
       {10}},
      {"sampled 1 bit",
       "<< /FunctionType 0 /Domain [0 3] /Range [0 1] /Size [4] /BitsPerSample 1 >>",
       Bytes({0x50}),
       {1},
       {1}},
      {"sampled 12 bits",
       "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 12 >>",
       Bytes({0x00, 0x0F, 0xFF}),
       {1},
       {1}},
      {"sampled 16 bits two outputs",
       "<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [2] /BitsPerSample 16 >>",
       Bytes({0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}),
       {1},
       {1, 0}},
      {"sampled 32 bits",
       "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 32 >>",
       Bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}),
       {1},
       {1}},
      {"sampled bilinear centre",
       "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8 >>",
       Bytes({0, 255, 255, 255}),
       {0.5, 0.5},
       {0.75}},
      {"sampled first input fastest",
       "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8 >>",
       Bytes({0, 255, 0, 0}),
       {1, 0},
       {1}},
      {"sampled short data reads zero", ramp, Bytes({255}), {1}, {0}},
      // Type 4: the calculator.
      {"ps dup mul",
       "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>",
       "{ dup mul }",
       {0.5},
       {0.25}},
      {"ps ifelse true",
       "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>",
       "{ 0.5 gt { 1 } { 0 } ifelse }",
       {0.75},
       {1}},
      {"ps ifelse false",
       "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>",
       "{ 0.5 gt { 1 } { 0 } ifelse }",
       {0.25},
       {0}},
      {"ps nested if",
       "<< /FunctionType 4 /Domain [0 1] /Range [0 10] >>",
       "{ dup 0.1 gt { dup 0.5 gt { pop 9 } if } { pop 1 } ifelse }",
       {0.75},
       {9}},
      {"ps four outputs, stack order",
       "<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] >>",
       "{ 0 0 3 -1 roll 1 }",
       {0.5},
       {0, 0, 0.5, 1}},
      {"ps index and exch",
       "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1] >>",
       "{ 1 index exch pop }",
       {0.25, 0.75},
       {0.25, 0.25}},
      {"ps integer ops",
       "<< /FunctionType 4 /Domain [0 1] /Range [0 100] >>",
       "{ pop 7 2 idiv 7 2 mod add 1 3 bitshift add }",
       {0},
       {12}},
      {"ps bool logic",
       "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>",
       "{ pop true false xor not { 0 } { 1 } ifelse }",
       {0},
       {1}},
      {"ps trig in degrees",
       "<< /FunctionType 4 /Domain [0 360] /Range [-1 1] >>",
       "{ sin }",
       {90},
       {1}},
      {"ps output clipped",
       "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>",
       "{ 5 add }",
       {0.5},
       {1}},
      {"ps comments skipped",
       "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>",
       "{ % squared\n dup mul }",
       {0.5},
       {0.25}},
  };
  // Each case is traced by name, so a failure names its row rather than only the loop.
  for (const EvalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty data string means a plain dictionary, matching Load's null Data.
    auto f = Load(c.dict, c.data.empty() ? nullptr : &c.data);
    ASSERT_NE(f, nullptr);
    std::vector<double> out;
    // Evaluate reports success through its return and writes one value per output into out.
    EXPECT_TRUE(f->Evaluate(c.in, out));
    ASSERT_EQ(out.size(), c.expected.size());
    // The index i is streamed so a mismatch shows which output differs.
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-3) << i;
  }
}

// Programs that compile but cannot run: the evaluation fails, bounded, with
// zero outputs.
TEST_F(FunctionTest, CalculatorRunFailuresGiveZeros) {
  // 150 pushes on top of the one input exceed the stack limit the case name gives.
  std::string overflow = "{";
  for (int i = 0; i < 150; ++i) overflow += " 1";
  overflow += " }";
  // Every program starts from the single input 0.5. "underflow" pops three values from a stack of
  // one. "idiv of reals" applies idiv to 0.5 and 1.5. "roll beyond the stack" asks for five
  // elements when three are present. "if on a missing operand" has an empty stack once the pop has
  // run.
  const std::pair<const char*, std::string> cases[] = {
      {"stack overflow past 100", overflow},    {"underflow", "{ pop pop pop }"},
      {"too few outputs left", "{ pop }"},      {"division by zero", "{ 0 div }"},
      {"idiv of reals", "{ 1.5 idiv }"},        {"roll beyond the stack", "{ 5 1 roll }"},
      {"copy beyond the stack", "{ 99 copy }"}, {"if on a missing operand", "{ pop { 1 } if }"},
  };
  for (const auto& [name, program] : cases) {
    SCOPED_TRACE(name);
    auto f = Load("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", &program);
    ASSERT_NE(f, nullptr);
    std::vector<double> out;
    // These programs load fine and fail only when run. The failure still leaves out with one zero
    // per Range pair, so the test checks the exact vector {0}.
    EXPECT_FALSE(f->Evaluate(std::vector<double>{0.5}, out));
    EXPECT_EQ(out, std::vector<double>{0});
  }
}

TEST_F(FunctionTest, RejectsUnusableFunctions) {
  // 300 nested procedure braces, used for "type 4 nested past the bound".
  std::string deepProcedures;
  for (int i = 0; i < 300; ++i) deepProcedures += "{ ";
  for (int i = 0; i < 300; ++i) deepProcedures += "} ";
  // 70000 repetitions of "1 pop" give 140000 tokens, used for "type 4 program past the bound".
  std::string tooLong = "{";
  for (int i = 0; i < 70000; ++i) tooLong += " 1 pop";
  tooLong += " }";
  const struct {
    const char* name;
    std::string dict;
    std::string data;
  } cases[] = {
      {"unknown type", "<< /FunctionType 5 /Domain [0 1] >>", ""},
      {"no domain", "<< /FunctionType 2 /N 1 >>", ""},
      {"reversed domain", "<< /FunctionType 2 /Domain [1 0] /N 1 >>", ""},
      {"type 2 without N", "<< /FunctionType 2 /Domain [0 1] >>", ""},
      {"type 2 C0 C1 sizes differ", "<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1] /N 1 >>",
       ""},
      {"type 0 as a dictionary",
       "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>", ""},
      {"type 0 without range", "<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 >>",
       "ab"},
      {"type 0 bad bits",
       "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 7 >>", "ab"},
      {"type 0 huge grid",
       "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [100000 100000] /BitsPerSample 8 "
       ">>",
       "ab"},
      {"type 0 zero size",
       "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8 >>", "ab"},
      {"type 3 bounds count",
       "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1] "
       "/Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] >>",
       ""},
      {"type 3 two-input part",
       "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] "
       "/Functions [<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>] >>",
       ""},
      {"type 4 loop operator", "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>",
       "{ { dup } loop }"},
      {"type 4 repeat operator", "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>",
       "{ 10 { dup } repeat }"},
      {"type 4 unbalanced", "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{ 1 add"},
      {"type 4 procedure without if", "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>",
       "{ { 1 } }"},
      {"type 4 nested past the bound", "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>",
       deepProcedures},
      {"type 4 program past the bound", "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>",
       tooLong},
  };
  // Every case must give null from Load rather than a partly usable function.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empty data again selects the plain-dictionary path, so "type 0 as a dictionary" reaches Load
    // without a stream.
    EXPECT_EQ(Load(c.dict, c.data.empty() ? nullptr : &c.data), nullptr);
  }
}

// A stitching function that lists itself, a reference loop, and a chain of
// stitching functions deeper than the nesting bound all fail to load.
TEST_F(FunctionTest, SelfReferenceAndDeepNestingEnd) {
  // Object 7 lists itself as its only part, so resolving its parts reaches 7 again.
  Define(7, "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [7 0 R] >>");
  EXPECT_EQ(TKPLFunction::Load(Parse("7 0 R")), nullptr);

  // Objects 8 and 9 refer only to each other and never reach a dictionary.
  Define(8, "9 0 R");
  Define(9, "8 0 R");
  EXPECT_EQ(TKPLFunction::Load(Parse("8 0 R")), nullptr);

  // 10 -> 11 -> ... -> 49, each a stitching of the next; 50 is a type 2.
  Define(50, "<< /FunctionType 2 /Domain [0 1] /C0 [0.25] /C1 [0.25] /N 1 >>");
  // Builds the chain from the bottom, so each object's part is defined before the object itself.
  for (int i = 49; i >= 10; --i)
    Define(i, "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [" +
                  std::to_string(i + 1) + " 0 R] >>");
  // 45 through 49 stitch down to 50, giving six levels, which load. 10 down to 50 gives forty-one
  // levels, which must fail. The nesting bound therefore lies between the two.
  EXPECT_NE(TKPLFunction::Load(Parse("45 0 R")), nullptr);  // six levels
  EXPECT_EQ(TKPLFunction::Load(Parse("10 0 R")), nullptr);  // forty-one levels

  // The same part listed many times over at every level: the part budget
  // stops the load before it multiplies out.
  Define(60, "<< /FunctionType 2 /Domain [0 1] /N 1 >>");
  // Each of 61 to 69 lists the object below it eight times, with seven Bounds and sixteen Encode
  // values to match.
  for (int i = 61; i < 70; ++i) {
    std::string parts;
    for (int k = 0; k < 8; ++k) parts += std::to_string(i - 1) + " 0 R ";
    Define(i,
           "<< /FunctionType 3 /Domain [0 1] /Bounds [0.1 0.2 0.3 0.4 0.5 0.6 0.7] "
           "/Encode [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1] /Functions [" +
               parts + "] >>");
  }
  // 62 expands to 8 + 64 = 72 parts and loads. Fully expanded, 69 would reach 8^9 = 134217728 leaf
  // references.
  EXPECT_NE(TKPLFunction::Load(Parse("62 0 R")), nullptr);
  EXPECT_EQ(TKPLFunction::Load(Parse("69 0 R")), nullptr);
}

}  // namespace
