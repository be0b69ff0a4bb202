/*
 * Matrix product and point mapping for row vectors, [x y 1] times M, so MultiplyXForm(First,
 * Second) maps a point through First and then Second.
 */
#include "CorvidPDFLibraryMatrix.h"

TPDFXForm IdentityXForm() { return TPDFXForm{}; }

TPDFXForm MultiplyXForm(const TPDFXForm& First, const TPDFXForm& Second) {
  TPDFXForm R;
  R.eM11 = First.eM11 * Second.eM11 + First.eM12 * Second.eM21;
  R.eM12 = First.eM11 * Second.eM12 + First.eM12 * Second.eM22;
  R.eM21 = First.eM21 * Second.eM11 + First.eM22 * Second.eM21;
  R.eM22 = First.eM21 * Second.eM12 + First.eM22 * Second.eM22;
  // First's translation passes through Second's linear part, then Second's own is added:
  // translating by 10 and then scaling by 2 gives eDx 20.
  R.eDx = First.eDx * Second.eM11 + First.eDy * Second.eM21 + Second.eDx;
  R.eDy = First.eDx * Second.eM12 + First.eDy * Second.eM22 + Second.eDy;
  return R;
}

TPDFDoublePoint TransformPoint(const TPDFXForm& M, double X, double Y) {
  return TPDFDoublePoint{M.eM11 * X + M.eM21 * Y + M.eDx, M.eM12 * X + M.eM22 * Y + M.eDy};
}

TPDFDoublePoint TransformPoint(const TPDFXForm& M, const TPDFDoublePoint& P) {
  return TransformPoint(M, P.X, P.Y);
}
