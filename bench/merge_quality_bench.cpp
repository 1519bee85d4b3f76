// How much detail the 4-shot merge recovers: PSNR against the burst generator's ground
// truth, next to one frame of the same burst demosaiced by LibRaw's AHD (dcraw_emu -q 3).
// Usage: merge_quality_bench [--width N] [--height N] [--seed N] [--no-noise]

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "openengine/core/engine_run.h"
#include "testsupport/openengine/dng_reader.h"
#include "testsupport/openengine/libraw_ahd.h"
#include "testsupport/openengine/ppm.h"
#include "testsupport/temp_dir.h"
#include "tools/burst_generator/burst.h"

namespace {

using namespace zelvatrin;

// PSNR in dB per channel and overall, over scene points [border, size - border).
struct Figures {
  // Measures how much detail the 4-shot merge recovers. It writes a generated burst into a
  // temporary folder, merges the frames with the engine, and reads the merged DNG back. It then
  // scores the merge and the first frame demosaiced by LibRaw's AHD against the same ground truth.
  // The psnr template takes an accessor per scene point, so both images are scored over identical
  // points even though the merge is shifted by one pixel. A missing dcraw_emu, a failed burst,
  // merge or read-back each end the run with status 1 before anything is printed.
  double channel[3] = {0, 0, 0};
  double all = 0;
};

// Compares `image` (value at scene point (row, col) via `valueAt`) with the truth.
template <typename ValueAt>
Figures psnr(const std::vector<std::uint16_t>& truth, std::uint32_t width, std::uint32_t height,
             std::uint32_t border, double peak, ValueAt valueAt) {
  double sum[3] = {0, 0, 0};
  double count = 0;
  // count grows once per pixel, not per channel: each channel's mean squared error divides by the
  // pixel count, and the pooled figure divides by 3 * count.
  for (std::uint32_t y = border; y < height - border; ++y)
    for (std::uint32_t x = border; x < width - border; ++x, ++count)
      for (int c = 0; c < 3; ++c) {
        const double d = valueAt(y, x, c) -
                         truth[(std::size_t{y} * width + x) * 3 + static_cast<std::size_t>(c)];
        sum[c] += d * d;
      }
  Figures f;
  // PSNR is 10 log10(peak² / MSE); with peak 15375 and an MSE of 100 this gives about 63.74 dB.
  for (int c = 0; c < 3; ++c) f.channel[c] = 10 * std::log10(peak * peak / (sum[c] / count));
  // The overall figure pools all squared errors before the logarithm, so it is not the mean of the
  // three channel figures.
  f.all = 10 * std::log10(peak * peak / ((sum[0] + sum[1] + sum[2]) / (3 * count)));
  return f;
}

void print(const char* name, const Figures& f) {
  std::printf("%-28s %6.2f dB   (R %6.2f  G %6.2f  B %6.2f)\n", name, f.all, f.channel[0],
              f.channel[1], f.channel[2]);
}

bool parseArguments(int argc, char** argv, burstgen::BurstOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-noise") {
      options.noise = false;
    } else if (i + 1 < argc && (arg == "--width" || arg == "--height" || arg == "--seed")) {
      const auto value = std::strtoul(argv[++i], nullptr, 10);
      if (arg == "--seed")
        options.seed = value;
      else
        (arg == "--width" ? options.width : options.height) = static_cast<std::uint32_t>(value);
    } else {
      std::fprintf(stderr,
                   "usage: merge_quality_bench [--width N] [--height N] [--seed N] [--no-noise]\n");
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  burstgen::BurstOptions options;
  options.width = 1024;
  options.height = 768;
  if (!parseArguments(argc, argv, options)) return 2;
  // Checked before anything is generated, so a missing tool costs no burst or merge.
  const std::string dcrawEmu = openengine::testing::findOnPath("dcraw_emu");
  if (dcrawEmu.empty()) {
    std::fprintf(stderr, "dcraw_emu (Debian libraw-bin) is needed for the AHD comparison\n");
    return 1;
  }
  testing::TempDir dir;
  options.outputFolder = dir.path().string();
  std::vector<std::string> paths;
  if (const auto error = burstgen::writeBurst(options, &paths); !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  // writeBurst lists the ground-truth image after the frames.
  paths.resize(static_cast<std::size_t>(options.shots));
  // Tile size and CA correction keep the request's defaults.
  openengine::EngineRequest request;
  request.inputPaths = paths;
  request.outputPaths = {dir.file("merged.dng").string()};
  request.parameterFilePath = ZELVATRIN_PRM_BIN;
  if (!openengine::runEngine(request)) return 1;
  const auto merged = openengine::testing::readDng(testing::readFileBytes(dir.file("merged.dng")));
  if (!merged.ok) {
    std::fprintf(stderr, "could not read the merge back\n");
    return 1;
  }

  const auto scene =
      burstgen::renderScene(options.width, options.height, burstgen::kMaxOffsetHalfPixels + 2);
  const auto sensor = burstgen::sensorModel(options);
  const auto truth = burstgen::groundTruth(scene, sensor, options.width, options.height, false);
  // The same peak and border serve both images, so their figures compare directly.
  const double peak = 16383 - 1008;
  const std::uint32_t border = 8;
  // The merge is one pixel narrower than the scene; scene point (8, 8) reads merged sample ((7 *
  // 1023) + 7) * 3 + c at the default width.
  const std::size_t mergedWidth = options.width - 1;
  // The merge keeps black-subtracted averages; output pixel (0, 0) is scene point (1, 1).
  const auto mergeFigures =
      psnr(truth, options.width, options.height, border, peak, [&](auto y, auto x, int c) {
        return merged.rawSamples[((y - 1) * mergedWidth + (x - 1)) * 3 +
                                 static_cast<std::size_t>(c)] *
               1.0;
      });
  const auto ahdFigures = [&](const openengine::testing::LibRawAhd& ahd) {
    return psnr(truth, options.width, options.height, border, peak,
                [&](auto y, auto x, int c) { return ahd.at(y, x, c); });
  };
  // The callback gives the overall PSNR for the helper's use; an empty result means AHD could not
  // be produced or read.
  const auto single = openengine::testing::libRawAhdOnTruth(
      paths.front(), dir.file("single.ppm").string(), truth, options.width, options.height,
      [&](const openengine::testing::LibRawAhd& ahd) { return ahdFigures(ahd).all; });
  if (single.empty()) {
    std::fprintf(stderr, "LibRaw's AHD image could not be made or read back\n");
    return 1;
  }
  // Scored again here to get the per-channel figures as well.
  const Figures ahd = ahdFigures(single);

  std::printf("scene %ux%u, seed %llu, noise %s; PSNR against the ground truth (peak %g)\n",
              options.width, options.height, static_cast<unsigned long long>(options.seed),
              options.noise ? "on" : "off", peak);
  print("4-shot merge (open engine)", mergeFigures);
  print("single frame, LibRaw AHD", ahd);
  // Positive when the merge beats the single AHD frame.
  std::printf("%-28s %+6.2f dB\n", "merge ahead by", mergeFigures.all - ahd.all);
  return 0;
}
