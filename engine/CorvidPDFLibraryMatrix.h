// Affine matrices and points of PDF user space.
//
// A TPDFXForm holds the PDF matrix [a b c d e f] as eM11 eM12 eM21 eM22 eDx
// eDy; a point (x, y) maps to (a·x + c·y + e, b·x + d·y + f). Plain values:
// nothing is owned or borrowed.
#pragma once

struct TPDFDoublePoint {
  double X = 0.0;
  double Y = 0.0;
};

struct TPDFXForm {
  double eM11 = 1.0;
  double eM12 = 0.0;
  double eM21 = 0.0;
  double eM22 = 1.0;
  double eDx = 0.0;
  double eDy = 0.0;
};

// The identity matrix (also what a default-constructed TPDFXForm holds).
TPDFXForm IdentityXForm();

// The product in PDF order: First is applied first, then Second, so a point
// p maps to Second(First(p)). The content-stream operator cm computes
// MultiplyXForm(new, current).
TPDFXForm MultiplyXForm(const TPDFXForm& First, const TPDFXForm& Second);

// The image of (X, Y) under M.
TPDFDoublePoint TransformPoint(const TPDFXForm& M, double X, double Y);
TPDFDoublePoint TransformPoint(const TPDFXForm& M, const TPDFDoublePoint& P);
