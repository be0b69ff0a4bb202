// PDF functions (ISO 32000-1, 7.10): sampled (type 0), exponential
// (type 2), stitching (type 3) and PostScript calculator (type 4).
//
// A function is built once from its PDF object (a dictionary or a stream,
// references followed) and then evaluated many times. The built function
// owns copies of everything it needs (sample bytes, the compiled calculator
// program, its sub-functions); it borrows nothing from the object store, so
// it may outlive the document's objects.
//
// Bounds: references are followed at most kMaxFunctionRefHops deep, stitching
// functions nest at most kMaxFunctionNesting levels and a function that
// refers to itself is rejected; a sampled function holds at most
// kMaxSampledFunctionValues values; a calculator program has at most
// kMaxCalculatorOps instructions, procedures nested at most
// kMaxCalculatorNesting deep, an operand stack of kCalculatorStackSize
// entries and runs at most kMaxCalculatorSteps steps per evaluation (see
// CorvidPDFLibraryCommon.h).
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

class TPDFObject;

// Value readers shared by the function and colour-space loaders.
namespace kpl_function_objects {
// Follows references up to kMaxFunctionRefHops; nullptr when the chain does
// not end in an object.
TPDFObject* Resolve(TPDFObject* Obj);
// The finite numbers of an array (references followed); false when Obj is
// not an array of finite numbers.
bool NumberArray(TPDFObject* Obj, std::vector<double>& Out);
}  // namespace kpl_function_objects

class TKPLFunction {
 public:
  virtual ~TKPLFunction() = default;

  // The function described by Obj (a dictionary for types 2 and 3, a stream
  // for types 0 and 4, references followed), or nullptr when Obj is not a
  // usable function: unknown /FunctionType, missing /Domain, a type 0 or 4
  // without /Range, a damaged calculator program, a reference loop, too
  // deep a nesting or too many samples.
  static std::unique_ptr<TKPLFunction> Load(TPDFObject* Obj);

  // m and n of the function.
  std::size_t InputCount() const { return FDomain.size() / 2; }
  std::size_t OutputCount() const { return FOutputCount; }

  // Evaluates the function: missing inputs read as 0, inputs are clipped
  // to /Domain, outputs to /Range when it is given; a non-finite result
  // becomes 0. Out receives OutputCount() values. False (Out zero-filled)
  // when a calculator program fails (stack overflow or underflow, a wrong
  // operand kind, too many steps).
  bool Evaluate(std::span<const double> In, std::vector<double>& Out) const;

 protected:
  // In has exactly InputCount() values, already clipped to the domain; Out
  // is sized to OutputCount().
  virtual bool DoEvaluate(std::span<const double> In, std::span<double> Out) const = 0;

  std::vector<double> FDomain;  // 2m values
  std::vector<double> FRange;   // 2n values, or empty
  std::size_t FOutputCount = 0;

  friend class TKPLFunctionLoader;
};
