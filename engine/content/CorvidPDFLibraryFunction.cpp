/*
 * Loads PDF function objects of types 0, 2, 3 and 4 into evaluable trees and runs them.
 * TKPLFunction::Load makes one TKPLFunctionLoader per call; it follows references, rejects cycles
 * and shares its part, sample and instruction budgets across every nested function, while Build
 * checks Domain and Range and then dispatches on FunctionType. Calculator streams are compiled
 * once by TPSCompiler into a flat instruction list with forward jumps and later run on a
 * fixed-size tagged stack. Evaluate wraps every subclass's DoEvaluate: it clips inputs to the
 * domain, zeroes non-finite outputs, clips to the range, and on failure returns all-zero outputs
 * with false.
 */
#include "content/CorvidPDFLibraryFunction.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>
#include <unordered_set>

#include "CorvidPDFLibraryCommon.h"
#include "reading/CorvidPDFLibraryStructure.h"

using namespace kpl_limits;

namespace {

using kpl_function_objects::NumberArray;
using kpl_function_objects::Resolve;

// Reads Key through any references; false when it is missing, not numeric or not finite, in which
// case Out may already hold the non-finite value.
bool NumberValue(TPDFDictionary* Dict, std::string_view Key, double& Out) {
  TPDFObject* v = Resolve(Dict->FindValueByKeyName(Key, false));
  if (!v || !v->IsNumeric()) return false;
  Out = v->AsNumericObj()->AsDouble();
  return std::isfinite(Out);
}

// A NaN fails both comparisons and comes back unchanged, which is why callers test isfinite after
// clipping.
double Clip(double x, double lo, double hi) {
  if (x < lo) x = lo;
  if (x > hi) x = hi;
  return x;
}

// Linear map of x from [xmin, xmax] onto [ymin, ymax].
double MapRange(double x, double xmin, double xmax, double ymin, double ymax) {
  // An empty source interval gives ymin instead of dividing by zero; otherwise MapRange(0.5, 0, 1,
  // 0, 10) gives 5.
  if (xmax == xmin) return ymin;
  return ymin + (x - xmin) * (ymax - ymin) / (xmax - xmin);
}

// ---------------------------------------------------------------------------
// Type 0: sampled. Sample data is one bit string without row padding, the
// first input varying fastest.
class TKPLSampledFunction : public TKPLFunction {
 public:
  // Samples per input; the loader keeps each at least 1.
  std::vector<std::size_t> Size;
  // Maps each clipped input into sample-index space; the loader defaults it to 0 and Size - 1 per
  // input.
  std::vector<double> Encode;  // 2m
  // Maps a raw sample from 0 ... 2^BitsPerSample - 1 onto the output; the loader defaults it to
  // Range.
  std::vector<double> Decode;  // 2n
  unsigned BitsPerSample = 8;
  // The loader pads this to the grid's bytes plus four zero bytes, so reading several bytes from
  // the last sample's start stays inside the string.
  std::string Samples;  // exactly the bytes the grid needs

  // Reads the Index-th sample, most significant bit first. With 12 bits and Index 1: bit 12, byte
  // 1, shift 4, need (4 + 12 + 7) / 8 = 2 bytes, so 16 bits are read, shifted right by 16 - 4 - 12
  // = 0 and masked to 12 bits.
  std::uint32_t Sample(std::size_t Index) const {
    std::uint64_t bit = static_cast<std::uint64_t>(Index) * BitsPerSample;
    std::uint64_t value = 0;
    std::size_t byte = static_cast<std::size_t>(bit >> 3);
    unsigned shift = static_cast<unsigned>(bit & 7);
    // At most 32 bits starting anywhere inside a byte span five bytes.
    unsigned need = (shift + BitsPerSample + 7) / 8;
    for (unsigned i = 0; i < need; ++i)
      value = (value << 8) | static_cast<unsigned char>(Samples.at(byte + i));
    value >>= need * 8 - shift - BitsPerSample;
    // BitsPerSample is at most 32, so building the mask in 64 bits cannot overflow.
    return static_cast<std::uint32_t>(value & ((std::uint64_t{1} << BitsPerSample) - 1));
  }

 protected:
  // Multilinear interpolation: each input is mapped by Encode, clipped to the grid, split into a
  // lower index and a fraction, and each output is the weighted sum of the up to 2^m surrounding
  // samples, then mapped by Decode.
  bool DoEvaluate(std::span<const double> In, std::span<double> Out) const override {
    const std::size_t m = InputCount();
    const std::size_t n = OutputCount();
    std::array<std::size_t, kMaxFunctionInputs> lo{};
    std::array<double, kMaxFunctionInputs> frac{};
    for (std::size_t i = 0; i < m; ++i) {
      double e =
          MapRange(In[i], FDomain[2 * i], FDomain[2 * i + 1], Encode[2 * i], Encode[2 * i + 1]);
      // With Size 1 on an axis the clip range is 0 ... 0, so that axis always reads its only
      // sample.
      e = Clip(e, 0, static_cast<double>(Size[i] - 1));
      if (!std::isfinite(e)) e = 0;
      double f = std::floor(e);
      lo[i] = static_cast<std::size_t>(f);
      frac[i] = e - f;
      // Beyond kMaxInterpolatedInputs inputs the nearest sample is taken instead, so only one
      // corner is summed rather than 2^m.
      if (m > kMaxInterpolatedInputs) {
        // Nearest sample.
        lo[i] = static_cast<std::size_t>(std::nearbyint(e));
        frac[i] = 0;
      }
      // At the top edge there is no upper neighbour; a zero fraction makes the corner loop skip
      // it. Example: Size 5 and e = 4 gives lo 4, frac 0.
      if (lo[i] >= Size[i] - 1) {
        lo[i] = Size[i] - 1;
        frac[i] = 0;
      }
    }
    // 2^BitsPerSample - 1, e.g. 255 for 8 bits, the raw value that Decode's upper bound stands
    // for.
    const double maxSample = std::ldexp(1.0, static_cast<int>(BitsPerSample)) - 1;
    const std::size_t corners = m > kMaxInterpolatedInputs ? 1 : std::size_t{1} << m;
    for (std::size_t j = 0; j < n; ++j) {
      double sum = 0;
      // Bit i of c chooses the lower or upper neighbour on input i; for m = 2 and c = 3 both are
      // upper and the weight is frac[0] * frac[1].
      for (std::size_t c = 0; c < corners; ++c) {
        double weight = 1;
        std::size_t index = 0;
        std::size_t stride = 1;
        for (std::size_t i = 0; i < m; ++i) {
          bool upper = corners > 1 && ((c >> i) & 1);
          // A corner whose upper step has zero weight is dropped, which also keeps index from
          // stepping past the grid's top edge.
          if (upper && frac[i] == 0) {
            weight = 0;
            break;
          }
          weight *= upper ? frac[i] : 1 - frac[i];
          // The first input varies fastest: the stride of input i is the product of the sizes
          // before it.
          index += (lo[i] + (upper ? 1 : 0)) * stride;
          stride *= Size[i];
        }
        if (weight == 0) continue;
        // Each grid point holds n samples in a row, so output j of grid point index sits at index
        // * n + j.
        sum += weight * Sample(index * n + j);
      }
      Out[j] = MapRange(sum, 0, maxSample, Decode[2 * j], Decode[2 * j + 1]);
    }
    return true;
  }
};

// ---------------------------------------------------------------------------
// Type 2: exponential interpolation C0 + x^N (C1 - C0).
class TKPLExponentialFunction : public TKPLFunction {
 public:
  // The loader keeps these the same non-empty size and defaults them to {0} and {1}; their size is
  // the output count.
  std::vector<double> C0, C1;
  double N = 1;

 protected:
  bool DoEvaluate(std::span<const double> In, std::span<double> Out) const override {
    // In[0] is already clipped to the domain; a non-finite power (a negative base with fractional
    // N) leaves outputs that Evaluate turns into 0.
    double p = std::pow(In[0], N);
    for (std::size_t j = 0; j < Out.size(); ++j) Out[j] = C0[j] + p * (C1[j] - C0[j]);
    return true;
  }
};

// ---------------------------------------------------------------------------
// Type 3: stitching of one-input functions over the subdomains the Bounds
// cut.
class TKPLStitchingFunction : public TKPLFunction {
 public:
  // Each has one input and the output count of the first; the loader rejects any other.
  std::vector<std::unique_ptr<TKPLFunction>> Functions;
  std::vector<double> Bounds;  // k - 1
  std::vector<double> Encode;  // 2k

 protected:
  // Picks the first piece whose bound exceeds x, so x equal to a bound goes to the upper piece.
  // With Domain [0 1], Bounds {0.5} and x = 0.5: i = 1, low 0.5, high 1, and x maps to Encode[2].
  bool DoEvaluate(std::span<const double> In, std::span<double> Out) const override {
    const double x = In[0];
    std::size_t k = Functions.size();
    std::size_t i = 0;
    while (i + 1 < k && x >= Bounds[i]) ++i;
    double low = i == 0 ? FDomain[0] : Bounds[i - 1];
    double high = i + 1 == k ? FDomain[1] : Bounds[i];
    double e = MapRange(x, low, high, Encode[2 * i], Encode[2 * i + 1]);
    // The piece runs through Evaluate, so its own domain and range clipping apply; outputs it
    // lacks read as 0.
    std::vector<double> sub;
    bool ok = Functions[i]->Evaluate(std::span<const double>(&e, 1), sub);
    for (std::size_t j = 0; j < Out.size(); ++j) Out[j] = j < sub.size() ? sub[j] : 0;
    // A failing piece fails the whole evaluation even though Out was filled.
    return ok;
  }
};

// ---------------------------------------------------------------------------
// Type 4: PostScript calculator, compiled once into a flat program whose
// procedures become forward jumps, so each instruction runs at most once per
// evaluation.
enum class TPSOp : std::uint8_t {
  // Push, JumpIfFalse and Jump are made by the compiler itself and have no name in kPSOperators;
  // every other value matches one calculator operator.
  Push,
  JumpIfFalse,
  Jump,
  Abs,
  Add,
  Atan,
  Ceiling,
  Cos,
  Cvi,
  Cvr,
  Div,
  Exp,
  Floor,
  Idiv,
  Ln,
  Log,
  Mod,
  Mul,
  Neg,
  Round,
  Sin,
  Sqrt,
  Sub,
  Truncate,
  And,
  Bitshift,
  Eq,
  False,
  Ge,
  Gt,
  Le,
  Lt,
  Ne,
  Not,
  Or,
  True,
  Xor,
  Copy,
  Dup,
  Exch,
  Index,
  Pop,
  Roll,
};

struct TPSInstr {
  TPSOp Op = TPSOp::Push;
  bool IsInt = false;        // Push: an integer literal
  double Value = 0;          // Push: the literal
  std::uint32_t Target = 0;  // jumps: the instruction to go to
};

struct TPSOperatorName {
  std::string_view Name;
  TPSOp Op;
};

// Searched linearly by the compiler; if and ifelse are absent because the compiler turns them into
// jumps.
constexpr TPSOperatorName kPSOperators[] = {
    {"abs", TPSOp::Abs},
    {"add", TPSOp::Add},
    {"atan", TPSOp::Atan},
    {"ceiling", TPSOp::Ceiling},
    {"cos", TPSOp::Cos},
    {"cvi", TPSOp::Cvi},
    {"cvr", TPSOp::Cvr},
    {"div", TPSOp::Div},
    {"exp", TPSOp::Exp},
    {"floor", TPSOp::Floor},
    {"idiv", TPSOp::Idiv},
    {"ln", TPSOp::Ln},
    {"log", TPSOp::Log},
    {"mod", TPSOp::Mod},
    {"mul", TPSOp::Mul},
    {"neg", TPSOp::Neg},
    {"round", TPSOp::Round},
    {"sin", TPSOp::Sin},
    {"sqrt", TPSOp::Sqrt},
    {"sub", TPSOp::Sub},
    {"truncate", TPSOp::Truncate},
    {"and", TPSOp::And},
    {"bitshift", TPSOp::Bitshift},
    {"eq", TPSOp::Eq},
    {"false", TPSOp::False},
    {"ge", TPSOp::Ge},
    {"gt", TPSOp::Gt},
    {"le", TPSOp::Le},
    {"lt", TPSOp::Lt},
    {"ne", TPSOp::Ne},
    {"not", TPSOp::Not},
    {"or", TPSOp::Or},
    {"true", TPSOp::True},
    {"xor", TPSOp::Xor},
    {"copy", TPSOp::Copy},
    {"dup", TPSOp::Dup},
    {"exch", TPSOp::Exch},
    {"index", TPSOp::Index},
    {"pop", TPSOp::Pop},
    {"roll", TPSOp::Roll},
};

// Tokeniser plus recursive descent over the calculator text; FBudget caps the size of every
// instruction vector it builds, nested bodies included.
class TPSCompiler {
 public:
  explicit TPSCompiler(std::string_view Text, std::size_t Budget) : FText(Text), FBudget(Budget) {}

  // The whole program: one procedure, then nothing but white space.
  bool Compile(std::vector<TPSInstr>& Code) {
    // A program must open with a brace.
    if (Next() != "{") return false;
    if (!Procedure(Code, 1)) return false;
    // Any token after the outer closing brace rejects the program.
    return Next().empty();
  }

 private:
  // These become one-character tokens; apart from the braces none can be a number or an operator,
  // so any of them fails compilation.
  static bool IsDelimiter(char c) {
    return c == '{' || c == '}' || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' ||
           c == ']' || c == '/' || c == '%';
  }

  // Skips white space and % comments up to the end of the line; returns an empty view at the end
  // of the text, which callers treat as end of input.
  std::string_view Next() {
    for (;;) {
      while (FPos < FText.size() && kpl_chars::IsWhite(static_cast<unsigned char>(FText[FPos])))
        ++FPos;
      if (FPos < FText.size() && FText[FPos] == '%') {
        while (FPos < FText.size() && FText[FPos] != '\n' && FText[FPos] != '\r') ++FPos;
        continue;
      }
      break;
    }
    if (FPos >= FText.size()) return {};
    std::size_t start = FPos;
    if (IsDelimiter(FText[FPos])) return FText.substr(FPos++, 1);
    while (FPos < FText.size() && !kpl_chars::IsWhite(static_cast<unsigned char>(FText[FPos])) &&
           !IsDelimiter(FText[FPos]))
      ++FPos;
    return FText.substr(start, FPos - start);
  }

  // False once Code already holds FBudget instructions; every emission path checks it, so
  // compilation stops at the budget.
  bool Emit(std::vector<TPSInstr>& Code, const TPSInstr& Instr) {
    if (Code.size() >= FBudget) return false;
    Code.push_back(Instr);
    return true;
  }

  // A token without '.', 'e' or 'E' that fits int32 becomes an integer literal; anything else is
  // tried as a finite real. "3" gives int 3, "3.0" a real, "4000000000" a real. A leading '+' is
  // skipped because from_chars rejects it.
  static bool Number(std::string_view Token, TPSInstr& Instr) {
    const char* first = Token.data();
    const char* last = Token.data() + Token.size();
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    bool real = Token.find_first_of(".eE") != std::string_view::npos;
    if (!real) {
      std::int64_t v = 0;
      auto [p, ec] = std::from_chars(first, last, v);
      if (ec == std::errc() && p == last && v >= std::numeric_limits<std::int32_t>::min() &&
          v <= std::numeric_limits<std::int32_t>::max()) {
        Instr.IsInt = true;
        Instr.Value = static_cast<double>(v);
        return true;
      }
    }
    double d = 0;
    auto [p, ec] = std::from_chars(first, last, d);
    if (ec != std::errc() || p != last || !std::isfinite(d)) return false;
    Instr.Value = d;
    return true;
  }

  // Compiles up to the "}" that closes the procedure opened just before.
  bool Procedure(std::vector<TPSInstr>& Code, int Depth) {
    // Bounds recursion on nested braces.
    if (Depth > kMaxCalculatorNesting) return false;
    // Procedures read but not yet consumed by if / ifelse.
    std::vector<std::vector<TPSInstr>> pending;
    for (;;) {
      std::string_view token = Next();
      if (token.empty()) return false;  // unterminated
      // A closing brace is accepted only when no procedure still waits for if or ifelse.
      if (token == "}") return pending.empty();
      if (token == "{") {
        // At most two procedures can wait, since ifelse consumes two.
        if (pending.size() >= 2) return false;
        pending.emplace_back();
        if (!Procedure(pending.back(), Depth + 1)) return false;
        continue;
      }
      // Layout: JumpIfFalse to the else part, the then body, a Jump past the else body, the else
      // body. For "{ 1 } { 2 } ifelse" from an empty Code: 0 JumpIfFalse to 3, 1 Push 1, 2 Jump to
      // 4, 3 Push 2.
      if (token == "if" || token == "ifelse") {
        std::size_t want = token == "if" ? 1 : 2;
        if (pending.size() != want) return false;
        std::size_t jumpAt = Code.size();
        if (!Emit(Code, {TPSOp::JumpIfFalse, false, 0, 0})) return false;
        for (const TPSInstr& i : pending[0])
          if (!Emit(Code, Relocated(i, jumpAt + 1))) return false;
        if (want == 2) {
          std::size_t skipAt = Code.size();
          if (!Emit(Code, {TPSOp::Jump, false, 0, 0})) return false;
          Code[jumpAt].Target = static_cast<std::uint32_t>(Code.size());
          for (const TPSInstr& i : pending[1])
            if (!Emit(Code, Relocated(i, skipAt + 1))) return false;
          Code[skipAt].Target = static_cast<std::uint32_t>(Code.size());
        } else {
          Code[jumpAt].Target = static_cast<std::uint32_t>(Code.size());
        }
        pending.clear();
        continue;
      }
      // A number or operator after a waiting procedure, with no if or ifelse between, is rejected.
      if (!pending.empty()) return false;  // a procedure must feed if / ifelse
      TPSInstr instr;
      if (Number(token, instr)) {
        if (!Emit(Code, instr)) return false;
        continue;
      }
      auto it = std::find_if(std::begin(kPSOperators), std::end(kPSOperators),
                             [&](const TPSOperatorName& o) { return o.Name == token; });
      // Any name not in kPSOperators fails the whole program.
      if (it == std::end(kPSOperators)) return false;  // not a calculator operator
      if (!Emit(Code, {it->Op, false, 0, 0})) return false;
    }
  }

  // A procedure's jump targets are relative to its own start; moved to
  // Offset in the enclosing code.
  static TPSInstr Relocated(TPSInstr Instr, std::size_t Offset) {
    // A target equal to the body's size, meaning just past its end, becomes the instruction right
    // after the body in the enclosing code.
    if (Instr.Op == TPSOp::Jump || Instr.Op == TPSOp::JumpIfFalse)
      Instr.Target += static_cast<std::uint32_t>(Offset);
    return Instr;
  }

  // Borrowed view; the text must outlive the compiler.
  std::string_view FText;
  std::size_t FPos = 0;
  std::size_t FBudget;
};

class TKPLCalculatorFunction : public TKPLFunction {
 public:
  std::vector<TPSInstr> Code;

 protected:
  // Values carry a kind; booleans are stored as 1 or 0 in V.
  enum class TKind : std::uint8_t { Real, Int, Bool };
  struct TValue {
    double V = 0;
    TKind K = TKind::Real;
  };

  // Inputs are pushed first to last, the flat program runs from the start, and the top OutputCount
  // values become the outputs.
  bool DoEvaluate(std::span<const double> In, std::span<double> Out) const override {
    std::array<TValue, kCalculatorStackSize> stack;
    std::size_t sp = 0;
    auto push = [&](double v, TKind k) {
      if (sp >= stack.size()) return false;
      stack[sp++] = {v, k};
      return true;
    };
    // Inputs are reals, so integer-only operators such as idiv, mod, index, copy and roll reject
    // them unless cvi is applied first.
    for (double x : In)
      if (!push(x, TKind::Real)) return false;

    auto isNum = [](const TValue& v) { return v.K != TKind::Bool; };
    // Clamping to within 9e15 keeps the conversion to int64 defined for any finite value.
    auto intOf = [](double v) { return static_cast<std::int64_t>(std::clamp(v, -9.0e15, 9.0e15)); };
    // The integer kind survives only when both operands are integers and the result fits int32:
    // 2147483647 1 add gives a real.
    auto numResult = [](double v, bool bothInt) {
      if (bothInt && std::fabs(v) <= std::numeric_limits<std::int32_t>::max())
        return TValue{v, TKind::Int};
      return TValue{v, TKind::Real};
    };
    // Calculator angles are degrees.
    constexpr double kDeg = 180.0 / std::numbers::pi;

    std::size_t steps = 0;
    for (std::size_t pc = 0; pc < Code.size();) {
      // Every executed instruction counts; more than kMaxCalculatorSteps fails the evaluation.
      if (++steps > kMaxCalculatorSteps) return false;
      const TPSInstr& in = Code[pc++];
      // Operators that pop nothing are handled first.
      switch (in.Op) {
        case TPSOp::Push:
          if (!push(in.Value, in.IsInt ? TKind::Int : TKind::Real)) return false;
          continue;
        case TPSOp::Jump:
          pc = in.Target;
          continue;
        case TPSOp::True:
        case TPSOp::False:
          if (!push(in.Op == TPSOp::True ? 1 : 0, TKind::Bool)) return false;
          continue;
        default:
          break;
      }
      // One-operand operators.
      switch (in.Op) {
        case TPSOp::JumpIfFalse: {
          if (sp < 1) return false;
          const TValue c = stack[--sp];
          // Pops the condition and jumps on any value whose V is 0, false or numeric zero; its
          // kind is not checked.
          if (c.V == 0) pc = in.Target;
          continue;
        }
        case TPSOp::Abs:
        case TPSOp::Neg:
        case TPSOp::Ceiling:
        case TPSOp::Floor:
        case TPSOp::Round:
        case TPSOp::Truncate:
        case TPSOp::Cos:
        case TPSOp::Sin:
        case TPSOp::Sqrt:
        case TPSOp::Ln:
        case TPSOp::Log:
        case TPSOp::Cvi:
        case TPSOp::Cvr:
        case TPSOp::Not: {
          if (sp < 1) return false;
          TValue& a = stack[sp - 1];
          // Logical negation of a boolean, bitwise complement of an integer; a real fails.
          if (in.Op == TPSOp::Not) {
            if (a.K == TKind::Bool)
              a.V = a.V == 0 ? 1 : 0;
            else if (a.K == TKind::Int)
              a.V = static_cast<double>(~intOf(a.V));
            else
              return false;
            continue;
          }
          if (!isNum(a)) return false;
          bool isInt = a.K == TKind::Int;
          double r = 0;
          switch (in.Op) {
            case TPSOp::Abs:
              r = std::fabs(a.V);
              break;
            case TPSOp::Neg:
              r = -a.V;
              break;
            case TPSOp::Ceiling:
              r = std::ceil(a.V);
              break;
            case TPSOp::Floor:
              r = std::floor(a.V);
              break;
            case TPSOp::Round:
              // Halves round upward: -2.5 gives -2, 2.5 gives 3.
              r = std::floor(a.V + 0.5);
              break;
            case TPSOp::Truncate:
              r = std::trunc(a.V);
              break;
            case TPSOp::Cos:
              // Degrees are converted to radians, so 90 cos gives a tiny non-zero real rather than
              // exactly 0.
              r = std::cos(a.V / kDeg);
              isInt = false;
              break;
            case TPSOp::Sin:
              r = std::sin(a.V / kDeg);
              isInt = false;
              break;
            case TPSOp::Sqrt:
              r = std::sqrt(a.V);
              isInt = false;
              break;
            case TPSOp::Ln:
              r = std::log(a.V);
              isInt = false;
              break;
            case TPSOp::Log:
              r = std::log10(a.V);
              isInt = false;
              break;
            case TPSOp::Cvi:
              r = std::trunc(a.V);
              // cvi truncates toward zero; a result beyond int32 still comes back real through
              // numResult.
              isInt = true;
              break;
            default:
              r = a.V;
              isInt = false;
              break;  // cvr
          }
          // A non-finite result (sqrt of a negative, ln of 0) fails the whole evaluation.
          if (!std::isfinite(r)) return false;
          // abs, neg, ceiling, floor, round and truncate keep an integer operand's kind; real
          // operands stay real.
          a = isInt ? numResult(r, true) : TValue{r, TKind::Real};
          continue;
        }
        default:
          break;
      }
      // Stack operators.
      switch (in.Op) {
        case TPSOp::Dup:
          if (sp < 1 || !push(stack[sp - 1].V, stack[sp - 1].K)) return false;
          continue;
        case TPSOp::Pop:
          if (sp < 1) return false;
          --sp;
          continue;
        case TPSOp::Exch:
          if (sp < 2) return false;
          std::swap(stack[sp - 1], stack[sp - 2]);
          continue;
        case TPSOp::Index: {
          // n index copies the value n places below the count, so 0 index acts like dup; with a b
          // c on the stack, 1 index pushes b.
          if (sp < 1 || stack[sp - 1].K != TKind::Int) return false;
          std::int64_t n = intOf(stack[--sp].V);
          if (n < 0 || static_cast<std::size_t>(n) >= sp) return false;
          const TValue v = stack[sp - 1 - static_cast<std::size_t>(n)];
          if (!push(v.V, v.K)) return false;
          continue;
        }
        case TPSOp::Copy: {
          if (sp < 1 || stack[sp - 1].K != TKind::Int) return false;
          // Duplicates the top n values in order; 0 copy changes nothing.
          std::int64_t n = intOf(stack[--sp].V);
          if (n < 0 || static_cast<std::size_t>(n) > sp ||
              sp + static_cast<std::size_t>(n) > stack.size())
            return false;
          std::size_t from = sp - static_cast<std::size_t>(n);
          for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
            stack[sp + i] = stack[from + i];
          sp += static_cast<std::size_t>(n);
          continue;
        }
        case TPSOp::Roll: {
          if (sp < 2 || stack[sp - 1].K != TKind::Int || stack[sp - 2].K != TKind::Int)
            return false;
          // Pops j then n and rotates the top n values j places upward: a b c 3 1 roll gives c a
          // b, and 3 -1 roll gives b c a through the shift ((j % n) + n) % n.
          std::int64_t j = intOf(stack[--sp].V);
          std::int64_t n = intOf(stack[--sp].V);
          if (n < 0 || static_cast<std::size_t>(n) > sp) return false;
          if (n == 0) continue;
          std::int64_t shift = ((j % n) + n) % n;
          std::rotate(
              stack.begin() + static_cast<std::ptrdiff_t>(sp - static_cast<std::size_t>(n)),
              stack.begin() + static_cast<std::ptrdiff_t>(sp - static_cast<std::size_t>(shift)),
              stack.begin() + static_cast<std::ptrdiff_t>(sp));
          continue;
        }
        default:
          break;
      }
      // Two-operand operators.
      if (sp < 2) return false;
      const TValue b = stack[--sp];
      const TValue a = stack[--sp];
      const bool bothInt = a.K == TKind::Int && b.K == TKind::Int;
      const bool bothBool = a.K == TKind::Bool && b.K == TKind::Bool;
      const bool bothNum = isNum(a) && isNum(b);
      TValue r;
      switch (in.Op) {
        case TPSOp::Add:
          if (!bothNum) return false;
          r = numResult(a.V + b.V, bothInt);
          break;
        case TPSOp::Sub:
          if (!bothNum) return false;
          r = numResult(a.V - b.V, bothInt);
          break;
        case TPSOp::Mul:
          if (!bothNum) return false;
          r = numResult(a.V * b.V, bothInt);
          break;
        case TPSOp::Div:
          if (!bothNum || b.V == 0) return false;
          // Always real: 7 2 div gives 3.5.
          r = {a.V / b.V, TKind::Real};
          break;
        case TPSOp::Idiv:
          if (!bothInt || b.V == 0) return false;
          // C++ division truncates toward zero and the remainder takes the dividend's sign: -7 3
          // mod gives -1.
          r = {static_cast<double>(intOf(a.V) / intOf(b.V)), TKind::Int};
          break;
        case TPSOp::Mod:
          if (!bothInt || b.V == 0) return false;
          r = {static_cast<double>(intOf(a.V) % intOf(b.V)), TKind::Int};
          break;
        case TPSOp::Exp:
          if (!bothNum) return false;
          r = {std::pow(a.V, b.V), TKind::Real};
          break;
        case TPSOp::Atan: {
          if (!bothNum || (a.V == 0 && b.V == 0)) return false;
          // Arguments are numerator then denominator and the result lies in 0 ... 360: 1 0 atan
          // gives 90, 0 -1 atan gives 180.
          double deg = std::atan2(a.V, b.V) * kDeg;
          r = {deg < 0 ? deg + 360 : deg, TKind::Real};
          break;
        }
        case TPSOp::Bitshift: {
          if (!bothInt) return false;
          // Shifts the 32-bit pattern, left for positive counts and logically right for negative
          // ones, then reads it as signed: 1 31 bitshift gives -2147483648, -8 -1 bitshift gives
          // 2147483644.
          std::int64_t v = intOf(a.V) & 0xFFFFFFFF;
          std::int64_t s = intOf(b.V);
          std::uint32_t u = static_cast<std::uint32_t>(v);
          if (s >= 32 || s <= -32)
            u = 0;
          else if (s >= 0)
            u <<= s;
          else
            u >>= -s;
          r = {static_cast<double>(static_cast<std::int32_t>(u)), TKind::Int};
          break;
        }
        case TPSOp::And:
        case TPSOp::Or:
        case TPSOp::Xor: {
          // Logical on two booleans, bitwise on two integers; any other pairing fails.
          if (bothBool) {
            bool x = a.V != 0, y = b.V != 0;
            bool z = in.Op == TPSOp::And ? (x && y) : in.Op == TPSOp::Or ? (x || y) : (x != y);
            r = {z ? 1.0 : 0.0, TKind::Bool};
          } else if (bothInt) {
            std::int64_t x = intOf(a.V), y = intOf(b.V);
            std::int64_t z = in.Op == TPSOp::And ? (x & y) : in.Op == TPSOp::Or ? (x | y) : (x ^ y);
            r = {static_cast<double>(z), TKind::Int};
          } else {
            return false;
          }
          break;
        }
        case TPSOp::Eq:
        case TPSOp::Ne:
          // Numbers compare by value whatever their kind (1 1.0 eq is true); a boolean against a
          // number fails.
          if (!(bothBool || bothNum)) return false;
          r = {((a.V == b.V) == (in.Op == TPSOp::Eq)) ? 1.0 : 0.0, TKind::Bool};
          break;
        case TPSOp::Gt:
        case TPSOp::Ge:
        case TPSOp::Lt:
        case TPSOp::Le: {
          if (!bothNum) return false;
          bool z = in.Op == TPSOp::Gt   ? a.V > b.V
                   : in.Op == TPSOp::Ge ? a.V >= b.V
                   : in.Op == TPSOp::Lt ? a.V < b.V
                                        : a.V <= b.V;
          r = {z ? 1.0 : 0.0, TKind::Bool};
          break;
        }
        default:
          return false;
      }
      // Overflow such as a huge mul fails the evaluation instead of pushing infinity.
      if (!std::isfinite(r.V)) return false;
      stack[sp++] = r;
    }
    // The outputs are the top n values, the deepest first.
    if (sp < Out.size()) return false;
    // Fewer values than outputs fails; values below the top OutputCount are ignored.
    for (std::size_t j = 0; j < Out.size(); ++j) Out[j] = stack[sp - Out.size() + j].V;
    return true;
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Builds function trees with the bounds of CorvidPDFLibraryCommon.h; one
// loader per top-level Load, so its budgets cover the whole tree.
class TKPLFunctionLoader {
 public:
  // Depth starts at 1 and every attempted part counts toward kMaxFunctionParts. FOpen holds only
  // the functions currently being built, so one function shared by two siblings loads twice while
  // one inside itself is rejected.
  std::unique_ptr<TKPLFunction> Load(TPDFObject* Obj, int Depth) {
    if (Depth > kMaxFunctionNesting || ++FParts > kMaxFunctionParts) return nullptr;
    TPDFObject* o = Resolve(Obj);
    if (!o) return nullptr;
    TPDFDictionary* dict = o->DictOrStreamDict();
    if (!dict) return nullptr;
    // A function that contains itself (through its /Functions) is rejected.
    if (!FOpen.insert(o).second) return nullptr;
    std::unique_ptr<TKPLFunction> f = Build(o, dict, Depth);
    FOpen.erase(o);
    return f;
  }

 private:
  // Checks the keys common to every type, builds the type-specific object, then stores domain,
  // output count and, when its size fits, range.
  std::unique_ptr<TKPLFunction> Build(TPDFObject* Obj, TPDFDictionary* Dict, int Depth) {
    double type = -1;
    if (!NumberValue(Dict, "FunctionType", type)) return nullptr;
    std::vector<double> domain, range;
    // Domain is required, in pairs, with at most kMaxFunctionInputs inputs and no pair reversed.
    if (!NumberArray(Dict->FindValueByKeyName("Domain", false), domain) || domain.size() < 2 ||
        domain.size() % 2 != 0 || domain.size() / 2 > kMaxFunctionInputs)
      return nullptr;
    for (std::size_t i = 0; i < domain.size(); i += 2)
      if (domain[i] > domain[i + 1]) return nullptr;
    // A malformed Range counts as absent; types 0 and 4 then fail, 2 and 3 go without one. A
    // well-formed Range with a reversed pair rejects the function.
    bool hasRange = NumberArray(Dict->FindValueByKeyName("Range", false), range) &&
                    !range.empty() && range.size() % 2 == 0 &&
                    range.size() / 2 <= kMaxFunctionOutputs;
    if (!hasRange) range.clear();
    for (std::size_t i = 0; i < range.size(); i += 2)
      if (range[i] > range[i + 1]) return nullptr;

    std::unique_ptr<TKPLFunction> f;
    std::size_t n = range.size() / 2;
    const std::size_t m = domain.size() / 2;
    // Only the integral values 0, 2, 3 and 4 are accepted; 2.5 maps to -1 and fails.
    const int kind = type == 0 || type == 2 || type == 3 || type == 4 ? static_cast<int>(type) : -1;
    switch (kind) {
      case 0:
        if (!hasRange || !Obj->IsStream()) return nullptr;
        f = Sampled(Obj->AsStreamObj(), Dict, domain, range);
        break;
      case 2: {
        if (m != 1) return nullptr;
        auto e = std::make_unique<TKPLExponentialFunction>();
        if (!NumberArray(Dict->FindValueByKeyName("C0", false), e->C0)) e->C0 = {0};
        if (!NumberArray(Dict->FindValueByKeyName("C1", false), e->C1)) e->C1 = {1};
        // N has no default; its absence rejects the function.
        if (e->C0.size() != e->C1.size() || e->C0.empty() || e->C0.size() > kMaxFunctionOutputs ||
            !NumberValue(Dict, "N", e->N))
          return nullptr;
        // The output count comes from C0, so a Range is kept only if it has exactly twice that
        // many entries.
        n = e->C0.size();
        f = std::move(e);
        break;
      }
      case 3: {
        if (m != 1) return nullptr;
        auto s = std::make_unique<TKPLStitchingFunction>();
        TPDFObject* list = Resolve(Dict->FindValueByKeyName("Functions", false));
        if (!list || !list->IsArray() || list->AsArrayObj()->Count() == 0) return nullptr;
        for (TPDFObject* item : list->AsArrayObj()->Items) {
          // Each piece is loaded through Load, one level deeper and against the same shared
          // budgets.
          std::unique_ptr<TKPLFunction> sub = Load(item, Depth + 1);
          if (!sub || sub->InputCount() != 1) return nullptr;
          if (!s->Functions.empty() && sub->OutputCount() != s->Functions[0]->OutputCount())
            return nullptr;
          s->Functions.push_back(std::move(sub));
        }
        const std::size_t k = s->Functions.size();
        // Bounds must have k - 1 entries and Encode 2k, and Bounds must not decrease; with one
        // piece Bounds is an empty array.
        if (!NumberArray(Dict->FindValueByKeyName("Bounds", false), s->Bounds) ||
            s->Bounds.size() != k - 1 ||
            !NumberArray(Dict->FindValueByKeyName("Encode", false), s->Encode) ||
            s->Encode.size() != 2 * k)
          return nullptr;
        for (std::size_t i = 0; i + 1 < s->Bounds.size(); ++i)
          if (s->Bounds[i] > s->Bounds[i + 1]) return nullptr;
        n = s->Functions[0]->OutputCount();
        f = std::move(s);
        break;
      }
      case 4: {
        if (!hasRange || !Obj->IsStream()) return nullptr;
        auto c = std::make_unique<TKPLCalculatorFunction>();
        std::string text = Obj->AsStreamObj()->GetDecodedStream();
        // The compiler gets only what is left of kMaxCalculatorOps after earlier calculators in
        // this tree, never less than zero.
        TPSCompiler compiler(text, kMaxCalculatorOps - std::min(FOps, kMaxCalculatorOps));
        if (!compiler.Compile(c->Code)) return nullptr;
        FOps += c->Code.size();
        f = std::move(c);
        break;
      }
      default:
        return nullptr;
    }
    if (!f) return nullptr;
    f->FDomain = std::move(domain);
    // A Range of the wrong size for the output count is dropped rather than rejecting the
    // function.
    if (range.size() == 2 * n) f->FRange = std::move(range);
    f->FOutputCount = n;
    return f;
  }

  std::unique_ptr<TKPLFunction> Sampled(TPDFStream* Stream, TPDFDictionary* Dict,
                                        const std::vector<double>& Domain,
                                        const std::vector<double>& Range) {
    auto s = std::make_unique<TKPLSampledFunction>();
    const std::size_t m = Domain.size() / 2;
    const std::size_t n = Range.size() / 2;
    std::vector<double> size;
    if (!NumberArray(Dict->FindValueByKeyName("Size", false), size) || size.size() != m)
      return nullptr;
    // values starts at n and is multiplied by each size, checked against what the tree's budget
    // leaves after every step so the product cannot overflow. Size [2 3] with n = 3 gives 3, 6,
    // 18.
    std::size_t values = n;
    for (double d : size) {
      // Sizes below 1 reject; fractional sizes are truncated, 2.7 to 2.
      if (d < 1 || d > static_cast<double>(kMaxSampledFunctionValues)) return nullptr;
      std::size_t v = static_cast<std::size_t>(d);
      values *= v;
      if (values > kMaxSampledFunctionValues - std::min(FValues, kMaxSampledFunctionValues))
        return nullptr;
      s->Size.push_back(v);
    }
    FValues += values;
    double bps = 0;
    if (!NumberValue(Dict, "BitsPerSample", bps)) return nullptr;
    static constexpr unsigned kAllowedBits[] = {1, 2, 4, 8, 12, 16, 24, 32};
    // Compared as a double, so 8.0 is accepted and 8.5 rejected.
    if (std::find(std::begin(kAllowedBits), std::end(kAllowedBits), bps) == std::end(kAllowedBits))
      return nullptr;
    s->BitsPerSample = static_cast<unsigned>(bps);
    // A missing or wrongly sized Encode falls back to 0 and Size - 1 for each input.
    if (!NumberArray(Dict->FindValueByKeyName("Encode", false), s->Encode) ||
        s->Encode.size() != 2 * m) {
      s->Encode.clear();
      for (std::size_t v : s->Size) {
        s->Encode.push_back(0);
        s->Encode.push_back(static_cast<double>(v - 1));
      }
    }
    if (!NumberArray(Dict->FindValueByKeyName("Decode", false), s->Decode) ||
        s->Decode.size() != 2 * n)
      s->Decode = Range;
    // Short data reads as zero samples; extra data is dropped.
    s->Samples = Stream->GetDecodedStream();
    // Bytes for the whole grid rounded up, plus four: 18 twelve-bit values make 216 bits, 27
    // bytes, 31 with padding.
    s->Samples.resize((values * s->BitsPerSample + 7) / 8 + 4, '\0');
    return s;
  }

  // Functions being built on the current path, used to reject cycles.
  std::unordered_set<const TPDFObject*> FOpen;
  // Parts attempted so far in this tree, failed ones included.
  int FParts = 0;
  // Sample values reserved so far by sampled functions of this tree.
  std::size_t FValues = 0;
  // Calculator instructions compiled so far in this tree.
  std::size_t FOps = 0;
};

// A fresh loader per call, so each top-level function gets its own budgets.
std::unique_ptr<TKPLFunction> TKPLFunction::Load(TPDFObject* Obj) {
  TKPLFunctionLoader loader;
  return loader.Load(Obj, 1);
}

// Missing or non-finite inputs read as 0 and each is clipped to its domain pair; extra inputs are
// ignored. Out always ends with FOutputCount entries, all zero on failure.
bool TKPLFunction::Evaluate(std::span<const double> In, std::vector<double>& Out) const {
  const std::size_t m = InputCount();
  std::array<double, kMaxFunctionInputs> x{};
  for (std::size_t i = 0; i < m; ++i) {
    double v = i < In.size() && std::isfinite(In[i]) ? In[i] : 0;
    x[i] = Clip(v, FDomain[2 * i], FDomain[2 * i + 1]);
  }
  Out.assign(FOutputCount, 0.0);
  if (!DoEvaluate(std::span<const double>(x.data(), m), std::span<double>(Out))) {
    std::fill(Out.begin(), Out.end(), 0.0);
    return false;
  }
  for (std::size_t j = 0; j < Out.size(); ++j) {
    if (!std::isfinite(Out[j])) Out[j] = 0;
    // FRange is set for every type 0 and 4 function and for types 2 and 3 only when their Range
    // matched the output count.
    if (!FRange.empty()) Out[j] = Clip(Out[j], FRange[2 * j], FRange[2 * j + 1]);
  }
  return true;
}

namespace kpl_function_objects {

// Follows indirect references up to kMaxFunctionRefHops; going further returns nullptr, which also
// ends reference cycles.
TPDFObject* Resolve(TPDFObject* Obj) {
  for (int hop = 0; Obj && Obj->IsIndRef(); ++hop) {
    if (hop >= kMaxFunctionRefHops) return nullptr;
    Obj = Obj->AsIndRefObj()->Obj();
  }
  return Obj;
}

// Out is cleared first, so after a failure it holds the numbers read before the bad item; an empty
// array succeeds with empty Out.
bool NumberArray(TPDFObject* Obj, std::vector<double>& Out) {
  Out.clear();
  TPDFObject* o = Resolve(Obj);
  if (!o || !o->IsArray()) return false;
  for (TPDFObject* item : o->AsArrayObj()->Items) {
    TPDFObject* v = Resolve(item);
    if (!v || !v->IsNumeric()) return false;
    const double d = v->AsNumericObj()->AsDouble();
    if (!std::isfinite(d)) return false;
    Out.push_back(d);
  }
  return true;
}

}  // namespace kpl_function_objects
