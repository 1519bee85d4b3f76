#include "tools/burst_generator/scene_photo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tools/burst_generator/scene.h"

namespace zelvatrin::burstgen {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ScenePhoto, DecodesSrgbToLinearLight) {
  // 2 x 1, 8 bits: black, white, mid grey (sRGB 188 is about 0.5 linear), and 16 bits.
  auto bytes = bytesOf("P6\n# a comment\n2 1\n255\n");
  for (int v : {0, 255, 188, 188, 188, 0}) bytes.push_back(static_cast<std::uint8_t>(v));
  std::string error;
  const auto photo = parseScenePhoto(bytes, error);
  ASSERT_TRUE(photo) << error;
  ASSERT_EQ(photo->width, 2u);
  ASSERT_EQ(photo->rgb.size(), 6u);
  EXPECT_FLOAT_EQ(photo->rgb[0], 0.0f);
  EXPECT_FLOAT_EQ(photo->rgb[1], 1.0f);
  EXPECT_NEAR(photo->rgb[2], 0.5, 0.01);
  auto wide = bytesOf("P6 1 1 65535\n");
  for (int v : {0xFF, 0xFF, 0, 0, 0x80, 0}) wide.push_back(static_cast<std::uint8_t>(v));
  const auto sixteen = parseScenePhoto(wide, error);
  ASSERT_TRUE(sixteen) << error;
  EXPECT_FLOAT_EQ(sixteen->rgb[0], 1.0f);
  EXPECT_NEAR(sixteen->rgb[2], std::pow((0.5 + 0.055) / 1.055, 2.4), 0.001);
}

TEST(ScenePhoto, RefusesWhatIsNotABinaryPpm) {
  for (const char* text :
       {"", "P5\n1 1\n255\n...", "P6\n1 1\n255\n..", "P6\n0 1\n255\n", "P6\n1 1\n70000\n......",
        "P6\n99999999 99999999\n255\n", "P6\n1", "P6 x 1 255\n..."}) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(parseScenePhoto(bytesOf(text), error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(ScenePhoto, AreaResamplesOntoTheGridCentred) {
  // 6 x 2 photo onto 2 x 1 cells: one photo pixel a side is cropped, each cell averages 2 x 2.
  ScenePhoto photo;
  photo.width = 6, photo.height = 2;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x)
      for (int c = 0; c < 3; ++c) photo.rgb.push_back(static_cast<float>(x + 10 * y));
  const auto cells = resamplePhoto(photo, 2, 1);
  ASSERT_EQ(cells.size(), 6u);
  EXPECT_FLOAT_EQ(cells[0], (1 + 2 + 11 + 12) / 4.0f);
  EXPECT_FLOAT_EQ(cells[3], (3 + 4 + 13 + 14) / 4.0f);
  // Upsampling: a cell inside one photo pixel takes that pixel; one across two, both.
  const auto fine = resamplePhoto(photo, 12, 4);
  EXPECT_FLOAT_EQ(fine[0], 0.0f);
  EXPECT_FLOAT_EQ(fine[(3 * 12 + 11) * 3], 15.0f);
}

TEST(ScenePhoto, CoversTheSceneButTheColourPatches) {
  ScenePhoto photo;
  photo.width = 4, photo.height = 4;
  photo.rgb.assign(4 * 4 * 3, 0.25f);
  const Scene drawn = renderScene(60, 40, 4);
  const Scene photographed = renderScene(60, 40, 4, &photo);
  // The patches fill the left third of the lower half; the rest is the photograph.
  EXPECT_EQ(photographed.at(60, 10, 0), drawn.at(60, 10, 0));
  EXPECT_FLOAT_EQ(photographed.at(10, 10, 1), 0.25f);
  EXPECT_FLOAT_EQ(photographed.at(60, 100, 2), 0.25f);
}

}  // namespace
}  // namespace zelvatrin::burstgen
