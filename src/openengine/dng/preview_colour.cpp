/*
 * Builds and applies the preview colour rendering. Gains fold each channel's white level and
 * as-shot neutral into one factor. The fixed-point camera matrix is composed with sRGB → XYZ, each
 * row is normalised so balanced white maps to white, and the result is inverted.
 * cameraToLinearSrgb applies that inverse with clipping, and displayValue encodes one channel with
 * the sRGB curve and a contrast curve.
 */
#include "openengine/dng/preview_colour.h"

#include <algorithm>
#include <cmath>

namespace zelvatrin::openengine {
namespace {

using Matrix = std::array<double, 9>;

// Linear sRGB (D65) → XYZ.
constexpr Matrix kSrgbToXyz{0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                            0.0721750, 0.0193339, 0.1191920, 0.9503041};

Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t k = 0; k < 3; ++k) m[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
  return m;
}

// Adjugate over determinant; below 1e-12 it returns false and leaves `inverse` untouched.
bool invert(const Matrix& m, Matrix& inverse) {
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  if (std::abs(det) < 1e-12) return false;
  inverse = {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
             (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
             (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
             (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
             (m[0] * m[4] - m[1] * m[3]) / det};
  return true;
}

}  // namespace

PreviewColour makePreviewColour(const std::array<std::int32_t, 9>& xyzToCamera,
                                const std::array<double, 3>& asShotNeutral,
                                const std::array<std::uint32_t, 3>& whiteLevel) {
  PreviewColour colour;
  // A stored value equal to white level × neutral maps to 1; neutral is floored at 1e-6 and white
  // at 1, so zeros never divide.
  for (std::size_t c = 0; c < 3; ++c)
    colour.gains[c] =
        1.0 / (std::max(asShotNeutral[c], 1e-6) * std::max<std::uint32_t>(whiteLevel[c], 1));
  Matrix xyzCamera{};
  // Matrix entries arrive multiplied by 10000.
  for (std::size_t i = 0; i < 9; ++i) xyzCamera[i] = xyzToCamera[i] / 10000.0;
  // sRGB → camera, each row scaled so that white stays white once the camera values are
  // white-balanced; its inverse takes balanced camera RGB to sRGB.
  Matrix srgbToCamera = multiply(xyzCamera, kSrgbToXyz);
  for (std::size_t r = 0; r < 3; ++r) {
    const double sum = srgbToCamera[r * 3] + srgbToCamera[r * 3 + 1] + srgbToCamera[r * 3 + 2];
    // A row whose sum is near zero keeps its values instead of being divided.
    for (std::size_t c = 0; c < 3 && std::abs(sum) > 1e-9; ++c) srgbToCamera[r * 3 + c] /= sum;
  }
  if (!invert(srgbToCamera, colour.cameraToSrgb)) colour.cameraToSrgb = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  return colour;
}

std::array<double, 3> cameraToLinearSrgb(const PreviewColour& colour,
                                         const std::array<double, 3>& camera) {
  std::array<double, 3> out{};
  for (std::size_t r = 0; r < 3; ++r) {
    const double v = colour.cameraToSrgb[r * 3] * camera[0] +
                     colour.cameraToSrgb[r * 3 + 1] * camera[1] +
                     colour.cameraToSrgb[r * 3 + 2] * camera[2];
    // Each channel is clipped on its own, so out-of-gamut colours shift hue.
    out[r] = std::clamp(v, 0.0, 1.0);
  }
  return out;
}

std::uint8_t displayValue(double linear) {
  const double v = std::clamp(linear, 0.0, 1.0);
  // The sRGB transfer: linear below 0.0031308, power 1/2.4 above.
  const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  // A gentle S curve around the middle, as camera renderings have: a little more
  // contrast in the mid-tones, black and white fixed.
  const double curved = encoded + 0.2 * encoded * (1.0 - encoded) * (2.0 * encoded - 1.0);
  // The curve term is zero at 0, 0.5 and 1; at encoded 0.25 it subtracts 0.2·0.25·0.75·0.5 =
  // 0.01875, darkening shadows slightly.
  return static_cast<std::uint8_t>(std::lround(255.0 * std::clamp(curved, 0.0, 1.0)));
}

}  // namespace zelvatrin::openengine
