#pragma once
// Lens lateral chromatic aberration for the burst generator: the lens draws red and blue
// at a slightly different scale than green about the sensor centre. It is applied to the
// scene (the lens's image stays put while the sensor moves), so every frame sees the same
// fringes and the CA-free scene stays the ground truth.

#include <array>
#include <cstdint>

#include "tools/burst_generator/scene.h"

namespace zelvatrin::burstgen {

/// The radial displacement of red and blue at the sensor's corners, in pixels: positive
/// draws the colour larger than green (its edges further out), negative smaller.
struct LensCa {
  double redCornerPixels = 0;
  double blueCornerPixels = 0;
  bool any() const { return redCornerPixels != 0 || blueCornerPixels != 0; }
};

/// Resamples the scene's red and blue (cubic) for a sensor of `width` x `height` pixels:
/// what green shows at distance r from the centre, the colour shows at r (1 + k), with k
/// the corner displacement over the centre-to-corner distance.
void applyLensCa(Scene& scene, std::uint32_t width, std::uint32_t height, const LensCa& ca);

/// The applied displacement (x, y) of `plane` (0 red, 1 blue) at sensor pixel (x, y) of
/// the unshifted frame, in pixels.
std::array<double, 2> lensCaDisplacement(const LensCa& ca, int plane, std::uint32_t width,
                                         std::uint32_t height, double x, double y);

}  // namespace zelvatrin::burstgen
