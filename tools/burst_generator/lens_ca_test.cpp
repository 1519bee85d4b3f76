/*
 * Checks that applyLensCa moves red and blue by what lensCaDisplacement predicts. Each case places
 * a grey Gaussian blob at a sensor point and takes green's centroid before applying the
 * aberration. It then compares how far the red and blue centroids end up from green with the
 * model. The points are two off-centre ones and the exact centre.
 */
#include "tools/burst_generator/lens_ca.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zelvatrin::burstgen {
namespace {

// A grey blob on black at sensor pixel (x, y) of a width x height sensor.
Scene blobScene(std::uint32_t width, std::uint32_t height, double x, double y) {
  Scene scene;
  scene.widthCells = 2 * width;
  scene.heightCells = 2 * height;
  scene.rgb.resize(std::size_t{scene.widthCells} * scene.heightCells * 3);
  for (std::uint32_t r = 0; r < scene.heightCells; ++r)
    for (std::uint32_t c = 0; c < scene.widthCells; ++c) {
      // Cell centres are (c + 0.5) / 2 in pixels, and pixel x's centre is x + 0.5. The exponent
      // over 8 gives a blob with a spread of 2 pixels.
      const double dx = (c + 0.5) / 2 - (x + 0.5), dy = (r + 0.5) / 2 - (y + 0.5);
      const auto v = static_cast<float>(0.8 * std::exp(-(dx * dx + dy * dy) / 8));
      for (std::size_t ch = 0; ch < 3; ++ch)
        scene.rgb[(std::size_t{r} * scene.widthCells + c) * 3 + ch] = v;
    }
  return scene;
}

// The centroid of channel `ch` in sensor pixels.
std::array<double, 2> centroid(const Scene& scene, std::size_t ch) {
  double sum = 0, sx = 0, sy = 0;
  for (std::uint32_t r = 0; r < scene.heightCells; ++r)
    for (std::uint32_t c = 0; c < scene.widthCells; ++c) {
      const double v = scene.rgb[(std::size_t{r} * scene.widthCells + c) * 3 + ch];
      // Centroids are in pixel-centre coordinates, so (x + 0.5) - width / 2 equals x - (width - 1)
      // / 2, the same origin lensCaDisplacement uses.
      sum += v, sx += v * (c + 0.5) / 2, sy += v * (r + 0.5) / 2;
    }
  return {sx / sum, sy / sum};
}

TEST(LensCaTest, MovesRedAndBlueAsItsDisplacementModelSays) {
  constexpr std::uint32_t kWidth = 120, kHeight = 80;
  const LensCa ca{3.0, -2.0};
  // (59.5, 39.5) is the sensor centre, where the expected displacement is zero.
  const struct { double x, y; } points[] = {{100, 15}, {20, 60}, {59.5, 39.5}};
  for (const auto& p : points) {
    SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
    Scene scene = blobScene(kWidth, kHeight, p.x, p.y);
    const auto green = centroid(scene, 1);
    applyLensCa(scene, kWidth, kHeight, ca);
    EXPECT_NEAR(centroid(scene, 1)[0], green[0], 1e-9);  // green stays
    for (int plane = 0; plane < 2; ++plane) {
      // Plane 0 is red (channel 0) and plane 1 is blue (channel 2).
      const auto moved = centroid(scene, static_cast<std::size_t>(2 * plane));
      const auto expected = lensCaDisplacement(ca, plane, kWidth, kHeight, p.x, p.y);
      EXPECT_NEAR(moved[0] - green[0], expected[0], 0.02) << "plane " << plane;
      EXPECT_NEAR(moved[1] - green[1], expected[1], 0.02) << "plane " << plane;
    }
  }
}

}  // namespace
}  // namespace zelvatrin::burstgen
