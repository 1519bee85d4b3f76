// Hand-held bursts (frames off the pattern by a seeded shift and turn): PSNR against the first
// frame's truth of the engine's merge, of the first frame alone (the engine's single-frame
// demosaic, doubled bilinearly for 16 shots) and of the frames placed by their shot numbers
// (4 shots: what the engine did before it recognised such bursts), the path the engine took (told
// by the output's size: the hand-held path keeps the first frame's grid) and the engine's time;
// on the chart, still and with a disc moving across it (then also over the area it swept);
// next to the first frame demosaiced by LibRaw's AHD (doubled bilinearly for 16 shots).
// Usage: handheld_bench [--width N] [--height N] [--seed N] [--shift PX] [--turn DEG]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "openengine/core/engine_run.h"
#include "openengine/merge/handheld/kernel_merge.h"
#include "openengine/merge/placement/shift_pattern.h"
#include "openengine/merge/whole/pixel_shift_merge.h"
#include "testsupport/openengine/dng_reader.h"
#include "testsupport/openengine/libraw_ahd.h"
#include "testsupport/temp_dir.h"
#include "tools/burst_generator/burst.h"
#include "tools/burst_generator/scene_photo.h"

namespace {

using namespace zelvatrin;
constexpr double kPeak = 16383 - 1008;
constexpr std::uint32_t kBorder = 16;

// PSNR of `image` (`width` values a row, its pixel (0, 0) at truth point (top, left))
// against `truth` (`truthWidth` values a row), inside the border; with `mask` (one value per
// truth pixel at `maskScale` truth pixels per mask pixel) only where it is set.
double psnr(const std::vector<std::uint16_t>& image, std::uint32_t width, std::uint32_t height,
            std::int32_t top, std::int32_t left, const std::vector<std::uint16_t>& truth,
            std::size_t truthWidth, std::uint32_t border,
            const std::vector<std::uint8_t>* mask = nullptr, std::uint32_t maskScale = 1) {
  double sum = 0, count = 0;
  for (std::uint32_t y = border; y + border < height; ++y)
    for (std::uint32_t x = border; x + border < width; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        if (mask != nullptr &&
            (*mask)[(y + static_cast<std::size_t>(top)) / maskScale * (truthWidth / maskScale) +
                    (x + static_cast<std::size_t>(left)) / maskScale] == 0)
          continue;
        const std::size_t t = ((y + static_cast<std::size_t>(top)) * truthWidth + x +
                               static_cast<std::size_t>(left)) *
                                  3 +
                              c;
        const double d = double(image[(std::size_t{y} * width + x) * 3 + c]) - truth[t];
        sum += d * d, count += 1;
      }
  return 10 * std::log10(kPeak * kPeak / (sum / count));
}

struct Row {
  double first = 0, ahd = 0, old = 0, merged = 0, seconds = 0;
  double firstMoved = 0, ahdMoved = 0, mergedMoved = 0;  // over the area a moving object swept
  std::string path;
};

// `ahd` as an image on its truth's grid; its outermost pixels, which no alignment reaches,
// stay 0 (the border leaves them out).
std::vector<std::uint16_t> onTruthGrid(const openengine::testing::LibRawAhd& ahd) {
  const std::size_t w = ahd.image.width, h = ahd.image.height;
  std::vector<std::uint16_t> image(ahd.image.samples.size());
  for (std::size_t y = 1; y + 1 < h; ++y)
    for (std::size_t x = 1; x + 1 < w; ++x)
      for (int c = 0; c < 3; ++c)
        image[(y * w + x) * 3 + static_cast<std::size_t>(c)] =
            static_cast<std::uint16_t>(std::clamp(std::lround(ahd.at(y, x, c)), 0L, 65535L));
  return image;
}

// PSNR of the first frame demosaiced by LibRaw's AHD, whole and over `swept` when given,
// doubled for a doubled `truth`; zeros without dcraw_emu.
std::pair<double, double> ahdPsnr(const burstgen::BurstOptions& options, const std::string& frame,
                                  const std::string& folder,
                                  const std::vector<std::uint16_t>& truth, std::uint32_t scale,
                                  const std::vector<std::uint8_t>* swept) {
  const auto plainTruth =
      scale == 1 ? truth
                 : burstgen::groundTruth(burstgen::burstScene(options),
                                         burstgen::sensorModel(options), options.width,
                                         options.height, false, burstgen::frameEffects(options, 0));
  const auto ahd = openengine::testing::libRawAhdOnTruth(
      frame, folder + "/first.ppm", plainTruth, options.width, options.height,
      [&](const openengine::testing::LibRawAhd& a) {
        return psnr(onTruthGrid(a), options.width, options.height, 0, 0, plainTruth, options.width,
                    kBorder);
      });
  if (ahd.empty()) return {0, 0};
  std::vector<std::uint16_t> image;
  std::uint32_t width = options.width, height = options.height;
  if (scale == 1) {
    image = onTruthGrid(ahd);
  } else {
    auto twice = openengine::testing::doubled(ahd);
    image = std::move(twice.rgb), width = twice.width, height = twice.height;
  }
  const std::size_t truthWidth = std::size_t{options.width} * scale;
  return {psnr(image, width, height, 0, 0, truth, truthWidth, kBorder * scale),
          swept == nullptr
              ? 0
              : psnr(image, width, height, 0, 0, truth, truthWidth, kBorder * scale, swept, scale)};
}

Row measure(burstgen::BurstOptions options, const std::string& folder) {
  Row row;
  options.outputFolder = folder;
  std::vector<std::string> paths;
  if (const auto error = burstgen::writeBurst(options, &paths); !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  paths.resize(static_cast<std::size_t>(options.shots));
  const bool doubled = options.shots >= 16;
  const std::uint32_t scale = doubled ? 2 : 1;
  const auto sensor = burstgen::sensorModel(options);
  const auto truth =
      burstgen::groundTruth(burstgen::burstScene(options), sensor, options.width, options.height,
                            doubled, burstgen::frameEffects(options, 0));
  const std::size_t truthWidth = std::size_t{options.width} * scale;
  const auto swept = burstgen::sweptArea(options);

  openengine::EngineRequest request;
  request.inputPaths = paths;
  request.outputPaths = {folder + "/merged.dng"};
  request.parameterFilePath = ZELVATRIN_PRM_BIN;
  const auto start = std::chrono::steady_clock::now();
  const bool ok = openengine::runEngine(request);
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto merged =
      ok ? openengine::testing::readDng(testing::readFileBytes(folder + "/merged.dng"))
         : openengine::testing::ReadDng{};
  if (!merged.ok) {
    row.path = "refused";
  } else {
    const auto w = static_cast<std::uint32_t>(merged.raw.numbers(256).at(0));
    const auto h = static_cast<std::uint32_t>(merged.raw.numbers(257).at(0));
    const bool handheld = w == options.width * scale;
    row.path = handheld ? "hand-held" : "pattern";
    // The pattern paths drop the border some frame does not cover; judged where they overlap.
    const std::int32_t offset = handheld ? 0 : 1;
    const std::int32_t origin = offset * static_cast<std::int32_t>(scale) / 2;
    row.merged = psnr(merged.rawSamples, w, h, origin, origin, truth, truthWidth, kBorder * scale);
    if (options.objectRadius > 0)
      row.mergedMoved = psnr(merged.rawSamples, w, h, origin, origin, truth, truthWidth,
                             kBorder * scale, &swept, scale);
  }

  std::tie(row.ahd, row.ahdMoved) = ahdPsnr(options, paths.front(), folder, truth, scale,
                                            options.objectRadius > 0 ? &swept : nullptr);

  // The frames again in memory: the first alone, and all placed by their shot numbers.
  const auto frames = burstgen::generateFrames(options);
  std::vector<openengine::CfaImage> images;
  for (const auto& f : frames) images.push_back({options.width, options.height, f.samples});
  const std::array<std::uint16_t, 4> black{sensor.black, sensor.black, sensor.black, sensor.black};
  std::vector<std::uint16_t> first(truth.size());
  openengine::firstFrameRows({&images.front(), {}, black}, scale, 0, options.height * scale,
                             first.data());
  row.first = psnr(first, options.width * scale, options.height * scale, 0, 0, truth, truthWidth,
                   kBorder * scale);
  if (options.objectRadius > 0)
    row.firstMoved = psnr(first, options.width * scale, options.height * scale, 0, 0, truth,
                          truthWidth, kBorder * scale, &swept, scale);
  if (!doubled) {
    std::vector<openengine::PlacedFrame> placed;
    for (std::size_t i = 0; i < images.size(); ++i) {
      const auto s = openengine::frameShift(static_cast<std::size_t>(options.shots), i);
      placed.push_back({&images[i], s.dRowHalf / 2, s.dColHalf / 2, black});
    }
    const auto plan = openengine::planMerge(placed);
    std::vector<std::uint16_t> rgb(std::size_t{plan.geometry.width} * plan.geometry.height * 3);
    openengine::mergeRows(placed, plan, 0, plan.geometry.height, rgb.data());
    row.old = psnr(rgb, plan.geometry.width, plan.geometry.height, plan.geometry.originRow,
                   plan.geometry.originCol, truth, truthWidth, kBorder);
  }
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  burstgen::BurstOptions base;
  base.width = 640, base.height = 480;
  base.handheldPixels = 3, base.handheldDegrees = 0.05;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const double value = std::strtod(argv[i + 1], nullptr);
    if (arg == "--width")
      base.width = static_cast<std::uint32_t>(value);
    else if (arg == "--height")
      base.height = static_cast<std::uint32_t>(value);
    else if (arg == "--seed")
      base.seed = static_cast<std::uint64_t>(value);
    else if (arg == "--shift")
      base.handheldPixels = value;
    else if (arg == "--turn")
      base.handheldDegrees = value;
    else {
      std::fprintf(
          stderr,
          "usage: handheld_bench [--width N] [--height N] [--seed N] [--shift PX] [--turn DEG]\n");
      return 2;
    }
  }
  std::string error;
  const auto photo =
      burstgen::readScenePhoto(std::string(ZELVATRIN_SCENES_DIR) + "/ladybird.ppm", error);
  if (!photo) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf(
      "hand-held ±%.1f px, ±%.2f°, %ux%u, seed %llu; PSNR against the first frame's truth\n",
      base.handheldPixels, base.handheldDegrees, base.width, base.height,
      static_cast<unsigned long long>(base.seed));
  std::printf("%-10s %5s %12s %12s %12s %12s %10s %8s\n", "scene", "shots", "first alone",
              "LibRaw AHD", "by shot no.", "engine", "path", "seconds");
  enum class Scene { chart, ladybird, moving };
  std::vector<Row> moving;
  for (const Scene scene : {Scene::chart, Scene::ladybird, Scene::moving})
    for (const int shots : {4, 16}) {
      burstgen::BurstOptions options = base;
      options.shots = shots;
      if (scene == Scene::ladybird)
        options.scenePhoto = std::make_shared<const burstgen::ScenePhoto>(*photo);
      // The chart with a disc moving across it: what moved must not ghost.
      if (scene == Scene::moving) options.objectRadius = options.height / 12.0;
      testing::TempDir dir;
      const Row row = measure(options, dir.path().string());
      if (scene == Scene::moving) moving.push_back(row);
      const std::string old = shots >= 16 ? "-" : std::to_string(row.old).substr(0, 5) + " dB";
      std::printf("%-10s %5d %9.2f dB %9.2f dB %12s %9.2f dB %10s %8.2f\n",
                  scene == Scene::chart      ? "chart"
                  : scene == Scene::ladybird ? "ladybird"
                                             : "moving",
                  shots, row.first, row.ahd, old.c_str(), row.merged, row.path.c_str(),
                  row.seconds);
    }
  std::printf("moving: over the area the disc swept, first alone and engine\n");
  for (std::size_t i = 0; i < moving.size(); ++i)
    std::printf("%-10s %5d %9.2f dB %9.2f dB %12s %9.2f dB\n", "swept", i == 0 ? 4 : 16,
                moving[i].firstMoved, moving[i].ahdMoved, "", moving[i].mergedMoved);
  return 0;
}
