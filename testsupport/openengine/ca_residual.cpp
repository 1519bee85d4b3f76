/*
 * Measures the corner displacement of the merge's red, then blue, against the same colour of the
 * truth, through the engine's lateral-CA estimate. The short form assumes a truth one pixel wider,
 * a one-pixel offset and equal scale.
 */
#include "testsupport/openengine/ca_residual.h"

#include <algorithm>

#include "openengine/merge/lateral_ca/lateral_ca.h"

namespace zelvatrin::openengine::testing {

std::array<double, 2> cornerCaResidual(const std::vector<std::uint16_t>& merged,
                                       std::uint32_t width, std::uint32_t height,
                                       const std::vector<std::uint16_t>& truth) {
  // With a truth width + 1 wide and an offset of one row and one column, merge pixel (0, 0) reads
  // truth pixel (1, 1).
  return cornerCaResidual(merged, width, height, truth, width + 1, 1, 1, 1.0);
}

std::array<double, 2> cornerCaResidual(const std::vector<std::uint16_t>& merged,
                                       std::uint32_t width, std::uint32_t height,
                                       const std::vector<std::uint16_t>& truth,
                                       std::uint32_t truthWidth, std::uint32_t dy, std::uint32_t dx,
                                       double scale) {
  std::array<double, 2> residual{};
  for (std::size_t plane = 0; plane < 2; ++plane) {
    // Plane 0 uses channel 0 (red) and plane 1 uses channel 2 (blue).
    const std::size_t channel = 2 * plane;
    // The merge's colour in the "red" slot, the truth's same colour as the reference; the
    // generator's CA is linear, so is the residual.
    const RgbRowSource source = [&](std::uint32_t first, std::uint32_t rows, std::uint16_t* out) {
      for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t x = 0; x < width; ++x) {
          const std::size_t at = (std::size_t{first + r} * width + x) * 3;
          const std::size_t truthAt = ((std::size_t{first + r} + dy) * truthWidth + x + dx) * 3;
          std::uint16_t* pixel = out + (std::size_t{r} * width + x) * 3;
          pixel[0] = pixel[2] = merged[at + channel];
          // The truth sample is scaled, rounded by adding 0.5 and capped at 65535 before the cast,
          // so a scale above 1 cannot wrap.
          pixel[1] =
              static_cast<std::uint16_t>(std::min(truth[truthAt + channel] * scale + 0.5, 65535.0));
        }
    };
    // Only the first estimated plane is read, because the merge colour fills both outer slots.
    residual[plane] = cornerDisplacement(
        estimateLateralCa(width, height, source, CaRadialTerms::linearOnly).planes[0]);
  }
  return residual;
}

}  // namespace zelvatrin::openengine::testing
