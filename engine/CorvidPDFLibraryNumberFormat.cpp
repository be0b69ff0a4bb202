#include "CorvidPDFLibraryNumberFormat.h"

#include <charconv>
#include <cmath>

namespace {

// Beyond 15 decimals a double carries no further digits; the cap also keeps
// 10^N finite.
constexpr int kMaxDecimals = 15;
// 10^N, exact for every N up to kMaxDecimals.
constexpr double kPowersOfTen[kMaxDecimals + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
// 2^53: every integer below it is a double.
constexpr double kExactIntegerLimit = 9007199254740992.0;

// Digits of an integral double, exactly (to_chars in fixed form never
// groups digits and never uses the locale's separator).
std::string IntegralDigits(double R) {
  char Buf[400];
  auto Res = std::to_chars(Buf, Buf + sizeof Buf, R, std::chars_format::fixed, 0);
  return std::string(Buf, Res.ptr);
}

}  // namespace

std::string FormatEngineNumber(double Value, int Decimals) {
  if (!std::isfinite(Value)) return "0";
  if (Decimals > kMaxDecimals) Decimals = kMaxDecimals;
  if (Decimals <= 0) {
    // nearbyint rounds halves to even in the default rounding mode.
    const double R = std::nearbyint(Value);
    if (R == 0.0) return "0";
    return IntegralDigits(R);
  }
  const double R = std::nearbyint(Value * kPowersOfTen[Decimals]);
  if (R == 0.0) return "0";
  // Beyond 2^53 a double holds no fraction digits: the scaled digits would be
  // binary noise ("99999999999999998322.2784" for 1e20), so such a value is
  // written as the whole number it is.
  if (!(std::fabs(R) < kExactIntegerLimit)) return FormatEngineNumber(Value, 0);
  std::string Digits = IntegralDigits(std::fabs(R));
  const std::size_t MinDigits = static_cast<std::size_t>(Decimals) + 1;
  if (Digits.size() < MinDigits) Digits.insert(0, MinDigits - Digits.size(), '0');
  Digits.insert(Digits.size() - static_cast<std::size_t>(Decimals), 1, '.');
  while (Digits.back() == '0') Digits.pop_back();
  if (Digits.back() == '.') Digits.pop_back();
  if (R < 0.0) Digits.insert(0, 1, '-');
  return Digits;
}
