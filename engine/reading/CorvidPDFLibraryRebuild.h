// The repair scan: finds every "N G obj" header and the last trailer
// dictionary of a file whose cross-references cannot be used.
//
// Owns its lists and texts; borrows nothing beyond the call that fills them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TKPLRawAnalyser {
 public:
  // Scans the whole input; replaces anything found by an earlier scan.
  void LoadFromStream(std::string_view input);

  const std::string& Trailer() const { return FTrailer; }
  const std::string& Debug() const { return FDebug; }
  int32_t ObjectCount() const { return FObjectCount; }

  // Number, generation and file offset of the Index-th header found (in file
  // order); 0 for an index out of range.
  int32_t GetObjNum(int32_t Index) const;
  int32_t GetGenNum(int32_t Index) const;
  int64_t GetLocation(int32_t Index) const;

 private:
  void Log(std::string_view line);

  std::string FDebug;
  int32_t FObjectCount = 0;
  std::vector<int32_t> FObjNumList;
  std::vector<int32_t> FGenNumList;
  std::vector<int64_t> FLocationList;
  std::string FTrailer;
};
