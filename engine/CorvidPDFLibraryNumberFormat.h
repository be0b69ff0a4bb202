// The engine's one number format for text it writes (records, matrix
// signatures): at most N decimals, halves rounded to even, trailing zeros and
// a trailing point removed, "." as the decimal separator whatever the locale,
// no thousands separator.
#pragma once

#include <string>

// Value written with at most Decimals decimals. Decimals <= 0 gives the
// nearest integer. A value that rounds to zero is "0" (never "-0"); a value
// that is not finite is written "0" too, so hostile matrices cannot put
// "nan" or "inf" into output that callers parse as numbers.
std::string FormatEngineNumber(double Value, int Decimals);
