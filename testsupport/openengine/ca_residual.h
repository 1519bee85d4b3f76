#pragma once
// Measures the lateral CA left in a merged image against the generator's CA-free truth:
// red (blue) of the merge is measured against red (blue) of the truth with the engine's
// own block measurement and fit, so the figure is a displacement in pixels at the corners.

#include <array>
#include <cstdint>
#include <vector>

namespace zelvatrin::openengine::testing {

/// The radial displacement at the corners of red and blue of `merged` (interleaved RGB,
/// `width` x `height`, output pixel (0, 0) = truth pixel (1, 1)) against `truth`
/// (interleaved RGB, width + 1 pixels a row), in pixels.
std::array<double, 2> cornerCaResidual(const std::vector<std::uint16_t>& merged,
                                       std::uint32_t width, std::uint32_t height,
                                       const std::vector<std::uint16_t>& truth);

/// The same for a merge whose pixel (0, 0) is truth pixel (`dy`, `dx`) of a truth
/// `truthWidth` pixels wide, with the merge's values `scale` times the truth's.
std::array<double, 2> cornerCaResidual(const std::vector<std::uint16_t>& merged,
                                       std::uint32_t width, std::uint32_t height,
                                       const std::vector<std::uint16_t>& truth,
                                       std::uint32_t truthWidth, std::uint32_t dy, std::uint32_t dx,
                                       double scale);

}  // namespace zelvatrin::openengine::testing
