#include "reading/CorvidPDFLibraryRebuild.h"

#include "CorvidPDFLibraryCommon.h"

namespace {

using kpl_chars::IsDigit;
using kpl_chars::IsWhite;

// Bytes examined around each "o" of a candidate "obj" keyword: the window
// ends with the "j" and reaches this far back, which covers two ten-digit
// numbers with generous white space between them.
constexpr int64_t kHeaderWindow = 50;
// Bytes read after the trailer's "<<" when looking for its end.
constexpr std::size_t kTrailerWindow = 2048;

// Value of a digit run; runs too long for 32 bits saturate (they cannot name
// an object the index could hold anyway).
int32_t RunValue(std::string_view digits) {
  int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(v);
}

}  // namespace

void TKPLRawAnalyser::Log(std::string_view line) {
  if (FDebug.size() + line.size() <= kpl_limits::kMaxRepairLogBytes) FDebug.append(line);
}

void TKPLRawAnalyser::LoadFromStream(std::string_view input) {
  FDebug.clear();
  FObjectCount = 0;
  FObjNumList.clear();
  FGenNumList.clear();
  FLocationList.clear();
  FTrailer.clear();

  const auto* s = reinterpret_cast<const unsigned char*>(input.data());
  const int64_t size = static_cast<int64_t>(input.size());

  // Each "o" is examined as it is met rather than collected first, so memory
  // stays proportional to the headers found, not to the letters in the file.
  int64_t oCount = 0;
  for (int64_t p = 0; p < size; ++p) {
    if (s[p] != 'o') continue;
    ++oCount;
    if (p + 2 >= size || s[p + 1] != 'b' || s[p + 2] != 'j') continue;
    const int64_t lo = p + 2 - (kHeaderWindow - 1) > 0 ? p + 2 - (kHeaderWindow - 1) : 0;
    int64_t i = p - 1;
    if (i < lo || !IsWhite(s[i])) continue;
    while (i >= lo && IsWhite(s[i])) --i;
    if (i < lo || !IsDigit(s[i])) continue;
    const int64_t genEnd = i + 1;
    while (i >= lo && IsDigit(s[i])) --i;
    const int64_t genBegin = i + 1;
    if (i < lo || !IsWhite(s[i])) continue;
    while (i >= lo && IsWhite(s[i])) --i;
    if (i < lo || !IsDigit(s[i])) continue;
    const int64_t numEnd = i + 1;
    while (i >= lo && IsDigit(s[i])) --i;
    const int64_t numBegin = i + 1;
    if (i < lo || !IsWhite(s[i])) continue;

    const int32_t num = RunValue(input.substr(numBegin, numEnd - numBegin));
    const int32_t gen = RunValue(input.substr(genBegin, genEnd - genBegin));
    FObjNumList.push_back(num);
    FGenNumList.push_back(gen);
    FLocationList.push_back(numBegin);
    ++FObjectCount;
    Log("Object (" + std::to_string(num) + " " + std::to_string(gen) + " obj) found at " +
        std::to_string(numBegin) + "\r\n");
  }
  FDebug.insert(0, std::to_string(oCount) + " \"o\" bytes counted\r\n");

  // The last "trailer" keyword, then its dictionary up to the first ">>".
  const std::size_t kw = input.rfind("trailer");
  if (kw != std::string_view::npos) {
    const std::size_t open = input.find("<<", kw + 7);
    if (open != std::string_view::npos) {
      const std::string_view window = input.substr(open, kTrailerWindow);
      const std::size_t close = window.find(">>");
      if (close != std::string_view::npos) FTrailer.assign(window.substr(0, close + 2));
    }
  }
  Log(std::to_string(FObjectCount) + " objects found\r\n");
}

int32_t TKPLRawAnalyser::GetObjNum(int32_t Index) const {
  return Index >= 0 && Index < FObjectCount ? FObjNumList[Index] : 0;
}
int32_t TKPLRawAnalyser::GetGenNum(int32_t Index) const {
  return Index >= 0 && Index < FObjectCount ? FGenNumList[Index] : 0;
}
int64_t TKPLRawAnalyser::GetLocation(int32_t Index) const {
  return Index >= 0 && Index < FObjectCount ? FLocationList[Index] : 0;
}
