#pragma once
// Gauss-Jordan elimination with partial pivoting for the small normal equations of the
// lateral CA measurement and fit (at most four unknowns).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace zelvatrin::openengine {

using Matrix4 = std::array<std::array<double, 4>, 4>;

/// Inverts the leading n x n part of `a` into `inverse`; false when it is singular.
inline bool invertSmall(const Matrix4& a, std::size_t n, Matrix4& inverse) {
  Matrix4 m = a;
  inverse = {};
  for (std::size_t i = 0; i < n; ++i) inverse[i][i] = 1;
  double largest = 0;
  for (std::size_t i = 0; i < n; ++i) largest = std::max(largest, std::abs(a[i][i]));
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < n; ++r)
      if (std::abs(m[r][col]) > std::abs(m[pivot][col])) pivot = r;
    if (!(std::abs(m[pivot][col]) > largest * 1e-14)) return false;
    std::swap(m[pivot], m[col]);
    std::swap(inverse[pivot], inverse[col]);
    const double scale = 1.0 / m[col][col];
    for (std::size_t c = 0; c < n; ++c) m[col][c] *= scale, inverse[col][c] *= scale;
    for (std::size_t r = 0; r < n; ++r) {
      if (r == col || m[r][col] == 0) continue;
      const double factor = m[r][col];
      for (std::size_t c = 0; c < n; ++c)
        m[r][c] -= factor * m[col][c], inverse[r][c] -= factor * inverse[col][c];
    }
  }
  return true;
}

/// Solves the leading n x n system a x = b; false when it is singular.
inline bool solveSmall(const Matrix4& a, const std::array<double, 4>& b, std::size_t n,
                       std::array<double, 4>& x) {
  Matrix4 inverse{};
  if (!invertSmall(a, n, inverse)) return false;
  x = {};
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c) x[r] += inverse[r][c] * b[c];
  return true;
}

inline bool invert4(const Matrix4& a, Matrix4& inverse) { return invertSmall(a, 4, inverse); }
inline bool solve4(const Matrix4& a, const std::array<double, 4>& b, std::array<double, 4>& x) {
  return solveSmall(a, b, 4, x);
}

}  // namespace zelvatrin::openengine
