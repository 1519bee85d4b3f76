#pragma once
// How the DNG's previews turn merged linear camera values into display sRGB, the way a raw
// developer would: divide by the white level, white-balance by the as-shot neutral, map
// camera RGB to linear sRGB through the D65 colour matrix (XYZ → camera, as ColorMatrix2
// says), apply a gentle contrast curve and the sRGB transfer function.

#include <array>
#include <cstdint>

namespace zelvatrin::openengine {

/// The colour rendering for one image.
struct PreviewColour {
  std::array<double, 3> gains{};         // stored value → white-balanced 0..1
  std::array<double, 9> cameraToSrgb{};  // white-balanced camera RGB → linear sRGB
};

/// The rendering for a camera whose D65 matrix is `xyzToCamera` (times 10000), with the
/// as-shot neutral and the stored white levels of the DNG. A singular matrix falls back
/// on the identity (camera RGB shown as sRGB).
PreviewColour makePreviewColour(const std::array<std::int32_t, 9>& xyzToCamera,
                                const std::array<double, 3>& asShotNeutral,
                                const std::array<std::uint32_t, 3>& whiteLevel);

/// Linear sRGB (0..1, clipped) of white-balanced camera RGB.
std::array<double, 3> cameraToLinearSrgb(const PreviewColour& colour,
                                         const std::array<double, 3>& camera);

/// The display value 0..255 of one linear sRGB channel: contrast curve, then sRGB gamma.
std::uint8_t displayValue(double linear);

}  // namespace zelvatrin::openengine
