/*
 * Checks that the band encoder gives identical tile streams whatever its worker count, that each
 * decoded tile rebuilds its part of the image, and that a refusing sink stops encoding. encodeAll
 * feeds the image band by band, each band tileSize rows tall except a shorter last one, and
 * collects every stream the sink receives in arrival order.
 */
#include "openengine/dng/ljpeg_tile_band.h"

#include <gtest/gtest.h>

#include <random>

#include "testsupport/openengine/ljpeg_test_decoder.h"

namespace zelvatrin::openengine {
namespace {

// 70 × 50 is a whole number of tiles for none of 16, 32 or 64, so right and bottom tiles always
// run past the image; with 16 that is 5 across (80) and 4 down (64).
constexpr std::uint32_t kWidth = 70, kHeight = 50;  // partial tiles on both edges

// The fixed seed gives the same samples each run, all in 1000..5999.
std::vector<std::uint16_t> image() {
  std::mt19937 rng(3);
  std::vector<std::uint16_t> s(std::size_t{kWidth} * kHeight * 3);
  for (auto& v : s) v = static_cast<std::uint16_t>(rng() % 5000 + 1000);
  return s;
}

// Encodes the whole image band by band; returns the tile streams in order.
std::vector<std::string> encodeAll(const std::vector<std::uint16_t>& rgb, std::uint32_t tileSize,
                                   unsigned threads) {
  WorkerPool pool(threads);
  LjpegTileBandEncoder encoder(kWidth, tileSize, pool);
  std::vector<std::string> tiles;
  for (std::uint32_t top = 0; top < kHeight; top += tileSize) {
    // The last band is what remains: with tile 32 the second band has 50 − 32 = 18 rows.
    const std::uint32_t rows = std::min(tileSize, kHeight - top);
    const bool ok =
        encoder.encodeBand(rgb.data() + std::size_t{top} * kWidth * 3, rows,
                           [&](const std::string& s) { return tiles.push_back(s), true; });
    EXPECT_TRUE(ok);
  }
  return tiles;
}

TEST(LjpegTileBand, SameTilesWithAnyThreadCountAndTilesReassembleTheImage) {
  const auto rgb = image();
  for (const std::uint32_t tileSize : {16u, 32u, 64u}) {
    SCOPED_TRACE("tile " + std::to_string(tileSize));
    const auto reference = encodeAll(rgb, tileSize, 1);
    for (const unsigned threads : {2u, 5u}) EXPECT_EQ(encodeAll(rgb, tileSize, threads), reference);
    // Tile counts round up: tile 32 gives 3 across and 2 down, so 6 streams are expected.
    const std::uint32_t across = (kWidth + tileSize - 1) / tileSize;
    ASSERT_EQ(reference.size(), across * ((kHeight + tileSize - 1) / tileSize));
    for (std::size_t t = 0; t < reference.size(); ++t) {
      const auto decoded = testing::decodeLjpeg(reference[t]);
      ASSERT_TRUE(decoded.ok) << decoded.error;
      ASSERT_EQ(decoded.width, tileSize);  // edge tiles keep the full size
      ASSERT_EQ(decoded.height, tileSize);
      // Streams come row of tiles by row of tiles, left to right, so index t maps back to a tile
      // origin this way.
      const std::uint32_t left = std::uint32_t(t % across) * tileSize,
                          top = std::uint32_t(t / across) * tileSize;
      for (std::uint32_t y = 0; y < tileSize; ++y)
        for (std::uint32_t x = 0; x < tileSize; ++x)
          for (std::uint32_t c = 0; c < 3; ++c) {
            // Inside the image the tile holds the pixel; outside, the nearest edge pixel.
            const std::uint32_t sy = std::min(top + y, kHeight - 1),
                                sx = std::min(left + x, kWidth - 1);
            ASSERT_EQ(decoded.samples[(y * tileSize + x) * 3 + c], rgb[(sy * kWidth + sx) * 3 + c]);
          }
    }
  }
}

TEST(LjpegTileBand, StopsWhenTheSinkRefuses) {
  const auto rgb = image();
  WorkerPool pool(2);
  LjpegTileBandEncoder encoder(kWidth, 16, pool);
  int calls = 0;
  // The sink accepts the first tile (calls becomes 1) and refuses the second; a 70-wide band holds
  // 5 tiles at 16, so exactly 2 calls shows encoding stopped at the refusal.
  EXPECT_FALSE(encoder.encodeBand(rgb.data(), 16, [&](const std::string&) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace zelvatrin::openengine
