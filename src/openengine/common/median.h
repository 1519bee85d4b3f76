#pragma once
// The middle value of a set of measurements: the robust centre the light gains and the
// lateral CA fit are built on.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zelvatrin::openengine {

/// The upper median of `values`, which it reorders; 0 for none.
inline double medianInPlace(std::vector<double>& values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace zelvatrin::openengine
