// DNG raw-image sizes per lossless JPEG predictor: generator bursts merged uncompressed,
// then the merged image cut into the engine's 256-pixel tiles and encoded with predictor 1
// (left neighbour, what the engine writes) and predictor 6 (gradient), against the
// uncompressed bytes.
//
// compression_bench [width height]
//
// Measured (raw image bytes against uncompressed, generator scene with noise):
//   1200 × 800 frames   4 shots  p1 58.5 %  p6 58.9 %
//                       8 shots  p1 56.4 %  p6 56.7 %
//                      16 shots  p1 63.5 %  p6 63.7 %
//    320 × 240 frames   4 shots  p1 64.2 %  p6 63.5 %
//                      16 shots  p1 68.0 %  p6 67.3 %
// Predictor 1 costs nothing worth having on frame-sized images and every DNG reader takes it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "openengine/dng/ljpeg_encoder.h"
#include "openengine/dng/ljpeg_tile_band.h"
#include "testsupport/openengine/dng_reader.h"
#include "testsupport/openengine/engine_burst.h"
#include "testsupport/temp_dir.h"
#include "platform/text.h"

namespace oe = zelvatrin::openengine;

namespace {

// Bytes of all tiles of `image` encoded with `predictor`, edge tiles padded like the engine.
std::size_t tiledSize(const oe::testing::DngRawImage& image, oe::LjpegPredictor predictor) {
  const std::uint32_t tile = oe::chooseTileSize(image.width, image.height, oe::kDefaultTileSize);
  oe::LjpegEncoder encoder(predictor);
  std::vector<std::uint16_t> padded(std::size_t{tile} * tile * 3);
  std::size_t total = 0;
  for (std::uint32_t top = 0; top < image.height; top += tile)
    for (std::uint32_t left = 0; left < image.width; left += tile) {
      for (std::uint32_t y = 0; y < tile; ++y)
        for (std::uint32_t x = 0; x < tile; ++x) {
          const std::uint32_t sy = std::min(top + y, image.height - 1),
                              sx = std::min(left + x, image.width - 1);
          for (std::size_t c = 0; c < 3; ++c)
            padded[(std::size_t{y} * tile + x) * 3 + c] =
                image.rgb[(std::size_t{sy} * image.width + sx) * 3 + c];
        }
      std::string stream;
      encoder.encode({padded.data(), tile, tile, 3, 0}, stream);
      total += stream.size();
    }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint32_t width = argc > 2 ? static_cast<std::uint32_t>(std::atoi(argv[1])) : 1200;
  const std::uint32_t height = argc > 2 ? static_cast<std::uint32_t>(std::atoi(argv[2])) : 800;
  std::printf("%-6s %12s %12s %12s %8s %8s\n", "shots", "uncompressed", "predictor1", "predictor6",
              "p1 %", "p6 %");
  for (const int shots : {4, 8, 16}) {
    zelvatrin::testing::TempDir dir;
    zelvatrin::burstgen::BurstOptions options;
    options.width = width;
    options.height = height;
    options.shots = shots;
    const auto frames = oe::testing::writeTestBurst(dir.path(), options);
    const std::string dng = zelvatrin::pathToUtf8(dir.file("merged.dng"));
    if (frames.empty() || !oe::testing::runTestEngine(frames, {dng}, 0, ZELVATRIN_PRM_BIN))
      return 1;
    const auto image = oe::testing::readDngRawImage(dng);
    if (!image.ok) return std::fprintf(stderr, "%s\n", image.error.c_str()), 1;
    const double plain = double(image.rgb.size()) * 2;
    const auto p1 = tiledSize(image, oe::LjpegPredictor::kLeft);
    const auto p6 = tiledSize(image, oe::LjpegPredictor::kGradient);
    std::printf("%-6d %12.0f %12zu %12zu %7.1f%% %7.1f%%\n", shots, plain, p1, p6,
                100.0 * double(p1) / plain, 100.0 * double(p6) / plain);
  }
  return 0;
}
