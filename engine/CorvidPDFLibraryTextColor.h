// The colour of one text run as the content interpreter hands it to the text
// funnel. Plain value: owns its two members.
#pragma once

#include <string>
#include <vector>

struct TPDFTextColor {
  // "#RRGGBB" with upper-case hexadecimal digits, or "CCMMYYKK" without "#"
  // when CMYK colour text is asked for and the fill colour is DeviceCMYK.
  std::string HexColor;
  // The channels behind HexColor: red, green, blue divided by 255, or the
  // four CMYK components (0 … 1).
  std::vector<double> Color;
};
