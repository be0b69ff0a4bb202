#include "CorvidPDFLibraryExtra.h"

#include <algorithm>

bool TKPLSortedUniqueIntegerList::Add(std::int32_t Value) {
  if (FSorted.empty() || Value > FSorted.back()) {
    if (FOthers.count(Value) != 0) return false;
    FSorted.push_back(Value);
    return true;
  }
  if (Contains(Value)) return false;
  FOthers.insert(Value);
  return true;
}

bool TKPLSortedUniqueIntegerList::Contains(std::int32_t Value) const {
  return std::binary_search(FSorted.begin(), FSorted.end(), Value) || FOthers.count(Value) != 0;
}

std::int32_t TKPLSortedUniqueIntegerList::Count() const {
  return static_cast<std::int32_t>(FSorted.size() + FOthers.size());
}

void TKPLSortedUniqueIntegerList::Clear() {
  FSorted.clear();
  FOthers.clear();
}
