/*
 * Adds lateral chromatic aberration to the scene by resampling its red and blue planes about the
 * sensor centre with Keys cubic interpolation, and reports the displacement that model gives at a
 * sensor pixel. scaleOf turns a corner displacement into the scale k, and both applyLensCa and
 * lensCaDisplacement use it, so the applied shift and the reported shift agree. Green is never
 * touched.
 */
#include "tools/burst_generator/lens_ca.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zelvatrin::burstgen {
namespace {

// Keys cubic weights (a = -0.5) of the taps at -1, 0, 1 and 2 for fraction f.
std::array<double, 4> cubicWeights(double f) {
  // The weights sum to 1 for every f, and f = 0 gives (0, 1, 0, 0), so whole positions return the
  // cell itself.
  const double f2 = f * f, f3 = f2 * f;
  return {-0.5 * f3 + f2 - 0.5 * f, 1.5 * f3 - 2.5 * f2 + 1.0, -1.5 * f3 + 2.0 * f2 + 0.5 * f,
          0.5 * f3 - 0.5 * f2};
}

double scaleOf(double cornerPixels, std::uint32_t width, std::uint32_t height) {
  // k is the corner displacement over the centre-to-corner distance. Example: 120 x 80 has a half
  // diagonal of hypot(60, 40) ≈ 72.1, so 3 pixels gives k ≈ 0.0416.
  return cornerPixels / std::hypot(width / 2.0, height / 2.0);
}

// Channel `c` of a copy of the scene at continuous cell position (row, col), where cell i
// spans [i, i + 1); edges repeated.
double sampleCubic(const std::vector<float>& plane, const Scene& scene, double row, double col) {
  // Cell centres sit at i + 0.5, so subtracting 0.5 makes floor() the cell at or before the point,
  // which is tap 0.
  const double y = row - 0.5, x = col - 0.5;
  const double fy = std::floor(y), fx = std::floor(x);
  const auto wy = cubicWeights(y - fy), wx = cubicWeights(x - fx);
  // Indices are clamped, so taps beyond the border repeat the edge cell.
  const auto clampTo = [](double i, std::uint32_t n) {
    return static_cast<std::size_t>(std::clamp(i, 0.0, n - 1.0));
  };
  double sum = 0;
  for (int j = 0; j < 4; ++j) {
    const std::size_t r = clampTo(fy - 1 + j, scene.heightCells);
    double line = 0;
    for (int i = 0; i < 4; ++i)
      line += wx[static_cast<std::size_t>(i)] *
              plane[r * scene.widthCells + clampTo(fx - 1 + i, scene.widthCells)];
    sum += wy[static_cast<std::size_t>(j)] * line;
  }
  return sum;
}

}  // namespace

void applyLensCa(Scene& scene, std::uint32_t width, std::uint32_t height, const LensCa& ca) {
  // The sensor centre in cell units: the unshifted frame covers cells [0, 2 * size).
  const double centreRow = height, centreCol = width;
  const double cornerPixels[] = {ca.redCornerPixels, ca.blueCornerPixels};
  for (int plane = 0; plane < 2; ++plane) {
    const double k = scaleOf(cornerPixels[plane], width, height);
    // A zero displacement leaves that plane untouched.
    if (k == 0) continue;
    const std::size_t channel = plane == 0 ? 0 : 2;
    // A copy is taken because writing in place would feed already-resampled values into later
    // reads.
    std::vector<float> original(std::size_t{scene.widthCells} * scene.heightCells);
    for (std::size_t i = 0; i < original.size(); ++i) original[i] = scene.rgb[i * 3 + channel];
    for (std::uint32_t r = 0; r < scene.heightCells; ++r)
      for (std::uint32_t c = 0; c < scene.widthCells; ++c) {
        // This is the inverse mapping: the cell at distance d from the centre reads the source at
        // d / (1 + k), so content at r appears at r (1 + k). With k = 0.1, the cell 11 cells out
        // reads from 10 cells out.
        const double row = centreRow + (r + 0.5 - centreRow) / (1 + k);
        const double col = centreCol + (c + 0.5 - centreCol) / (1 + k);
        const double v = sampleCubic(original, scene, row, col);
        scene.rgb[(std::size_t{r} * scene.widthCells + c) * 3 + channel] =
            static_cast<float>(std::clamp(v, 0.0, 1.0));
      }
  }
}

std::array<double, 2> lensCaDisplacement(const LensCa& ca, int plane, std::uint32_t width,
                                         std::uint32_t height, double x, double y) {
  const double k = scaleOf(plane == 0 ? ca.redCornerPixels : ca.blueCornerPixels, width, height);
  // This is measured from the pixel-grid centre (width - 1) / 2. Example: at x = 100 on 120 pixels
  // with k ≈ 0.0416, red moves about 40.5 × 0.0416 ≈ 1.68 pixels right.
  return {k * (x - (width - 1) / 2.0), k * (y - (height - 1) / 2.0)};
}

}  // namespace zelvatrin::burstgen
