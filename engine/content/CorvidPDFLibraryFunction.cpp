#include "content/CorvidPDFLibraryFunction.h"

std::unique_ptr<TKPLFunction> TKPLFunction::Load(TPDFObject*) { return nullptr; }

bool TKPLFunction::Evaluate(std::span<const double>, std::vector<double>& Out) const {
  Out.assign(FOutputCount, 0.0);
  return false;
}
