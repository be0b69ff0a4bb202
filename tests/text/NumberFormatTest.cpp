#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CorvidPDFLibraryMatrix.h"
#include "CorvidPDFLibraryNumberFormat.h"

namespace {

struct NumberCase {
  double Value;
  int Decimals;
  const char* Expected;
};

TEST(NumberFormatTest, WritesAtMostNDecimalsHalvesToEven) {
  const NumberCase Cases[] = {
      {12.5, 2, "12.5"},
      {3.0, 2, "3"},
      {0.004, 2, "0"},
      {-0.05, 2, "-0.05"},
      {1.23456, 4, "1.2346"},
      {10.0, 2, "10"},
      {9.75, 2, "9.75"},
      {11.996, 2, "12"},
      {100.0, 2, "100"},
      {1000000.0, 2, "1000000"},  // never a thousands separator
      {-1234.5678, 2, "-1234.57"},
      {0.125, 2, "0.12"},  // a half goes to the even neighbour
      {0.375, 2, "0.38"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {-2.5, 0, "-2"},
      {-0.3, 0, "0"},  // rounds to zero: no sign
      {-0.00001, 4, "0"},
      {0.5, 4, "0.5"},
      {7.0, -1, "7"},
      {1e20, 4, "100000000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), 4, "0"},
      {std::numeric_limits<double>::infinity(), 2, "0"},
      {-std::numeric_limits<double>::infinity(), 0, "0"},
  };
  for (const NumberCase& C : Cases) {
    EXPECT_EQ(FormatEngineNumber(C.Value, C.Decimals), C.Expected)
        << C.Value << " with " << C.Decimals << " decimals";
  }
  // Scaling 1e305 by 10^4 overflows; a value that large has no decimals and
  // is written as the whole number it is.
  const std::string Huge = FormatEngineNumber(1e305, 4);
  EXPECT_EQ(Huge, FormatEngineNumber(1e305, 0));
  EXPECT_GE(Huge.size(), 305u);
  EXPECT_EQ(Huge.find_first_not_of("0123456789"), std::string::npos);
}

struct TransformCase {
  TPDFXForm M;
  double X, Y;
  double ExpX, ExpY;
};

TEST(MatrixTest, TransformsPointsAsPdfMatrices) {
  const TransformCase Cases[] = {
      {TPDFXForm{}, 3, 4, 3, 4},
      {TPDFXForm{2, 0, 0, 3, 10, 20}, 1, 1, 12, 23},
      {TPDFXForm{0, 1, -1, 0, 0, 0}, 1, 0, 0, 1},  // a quarter turn
      {TPDFXForm{1, 2, 3, 4, 5, 6}, 1, 1, 1 + 3 + 5, 2 + 4 + 6},
  };
  for (const TransformCase& C : Cases) {
    const TPDFDoublePoint P = TransformPoint(C.M, C.X, C.Y);
    EXPECT_DOUBLE_EQ(P.X, C.ExpX);
    EXPECT_DOUBLE_EQ(P.Y, C.ExpY);
  }
}

TEST(MatrixTest, ProductAppliesTheFirstMatrixFirst) {
  const TPDFXForm Scale{2, 0, 0, 2, 0, 0};
  const TPDFXForm Move{1, 0, 0, 1, 10, 0};
  // Scale, then move: (1, 1) -> (2, 2) -> (12, 2).
  TPDFDoublePoint P = TransformPoint(MultiplyXForm(Scale, Move), 1, 1);
  EXPECT_DOUBLE_EQ(P.X, 12);
  EXPECT_DOUBLE_EQ(P.Y, 2);
  // Move, then scale: (1, 1) -> (11, 1) -> (22, 2).
  P = TransformPoint(MultiplyXForm(Move, Scale), 1, 1);
  EXPECT_DOUBLE_EQ(P.X, 22);
  EXPECT_DOUBLE_EQ(P.Y, 2);
  // A general pair agrees with applying the two one after the other.
  const TPDFXForm A{1, 2, 3, 4, 5, 6}, B{-2, 0.5, 1.5, 3, -7, 8};
  const TPDFDoublePoint Direct = TransformPoint(MultiplyXForm(A, B), 0.25, -3);
  const TPDFDoublePoint Stepwise = TransformPoint(B, TransformPoint(A, 0.25, -3));
  EXPECT_DOUBLE_EQ(Direct.X, Stepwise.X);
  EXPECT_DOUBLE_EQ(Direct.Y, Stepwise.Y);
  const TPDFXForm I = MultiplyXForm(IdentityXForm(), A);
  EXPECT_EQ(I.eM11, A.eM11);
  EXPECT_EQ(I.eDy, A.eDy);
}

}  // namespace
