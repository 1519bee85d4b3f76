// Lateral CA correction: with red and blue drawn 1, 2 and 3 pixels larger and smaller than
// green at the corners (the burst generator's lens CA), the residual red and blue
// displacement at the corners of the 4-shot merge against the CA-free truth, with the
// correction on and off, and PSNR against that truth; a burst without CA for the still
// scene. With --full-size, the seconds of a full-size (8256 x 5504) 4-shot merge with a
// 2-pixel CA, correction on and off (frames generated once into --folder), and of the CA
// estimate alone on that merge; --estimate-only gives the estimate's seconds alone.
// Then the photographs of testdata/scenes (or those given with --scene) as the scene, at
// 4 and 16 shots and two seeds: PSNR with the correction off and on without lens CA (the
// two should agree), and the residual CA at the corners with a 2-pixel lens CA (or --ca) (not with
// --full-size; --no-chart gives them alone, --shots and --seed only those rows).
// Usage: lateral_ca_bench [--width N] [--height N] [--full-size] [--folder DIR]
//                         [--scene FILE.ppm ...] [--no-chart] [--shots 4|16] [--seed N]
//                         [--ca PIXELS ...] [--estimate-only]
// --ca sets the photographs' lens CA at the corners of the merge (2 unless given; repeatable).

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "openengine/core/engine_run.h"
#include "openengine/merge/lateral_ca/lateral_ca.h"
#include "openengine/parallel/worker_pool.h"
#include "testsupport/openengine/ca_residual.h"
#include "testsupport/openengine/dng_reader.h"
#include "testsupport/openengine/engine_burst.h"
#include "testsupport/temp_dir.h"
#include "tools/burst_generator/burst.h"

namespace {

using namespace zelvatrin;
using Clock = std::chrono::steady_clock;

struct Settings {
  std::uint32_t width = 1024, height = 768;
  bool fullSize = false;
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "zelvatrin_ca_bench";
  std::vector<std::filesystem::path> scenes;
  bool chart = true;
  int shots = 0;                // 0: 4 and 16
  std::uint64_t seed = 0;       // 0: 1 and 2
  std::vector<double> photoCa;  // empty: 2 pixels
  bool estimateOnly = false;    // with --full-size: the estimate's seconds alone
};

bool merge(const std::vector<std::string>& frames, const std::string& output, bool caCorrection,
           std::uint32_t tileSize = openengine::kDefaultTileSize) {
  openengine::EngineRequest request;
  request.tileSize = tileSize;
  request.inputPaths = frames;
  request.outputPaths = {output};
  request.parameterFilePath = ZELVATRIN_PRM_BIN;
  request.caCorrection = caCorrection;
  return openengine::runEngine(request);
}

double psnr(const std::vector<std::uint16_t>& merged, const std::vector<std::uint16_t>& truth,
            std::uint32_t width, std::uint32_t height) {
  constexpr std::uint32_t kBorder = 8;
  const double peak = 16383 - 1008;
  double sum = 0, count = 0;
  for (std::uint32_t y = kBorder; y + kBorder < height; ++y)
    for (std::uint32_t x = kBorder; x + kBorder < width; ++x)
      for (std::size_t c = 0; c < 3; ++c, ++count) {
        const double d = double(merged[((y - 1) * std::size_t{width - 1} + x - 1) * 3 + c]) -
                         truth[(std::size_t{y} * width + x) * 3 + c];
        sum += d * d;
      }
  return 10 * std::log10(peak * peak / (sum / count));
}

// One row of the table: the burst with `ca` merged with the correction off and on.
bool qualityRow(const Settings& s, double ca, const std::vector<std::uint16_t>& truth) {
  testing::TempDir dir;
  burstgen::BurstOptions options;
  options.width = s.width;
  options.height = s.height;
  options.lensCa = {ca, -ca};
  const auto frames = openengine::testing::writeTestBurst(dir.path(), options);
  double residual[2][2], figures[2];
  for (int on = 0; on < 2; ++on) {
    const std::string output = dir.file(on ? "on.dng" : "off.dng").string();
    if (frames.empty() || !merge(frames, output, on == 1)) return false;
    const auto dng = openengine::testing::readDng(testing::readFileBytes(output));
    if (!dng.ok) return false;
    const auto r =
        openengine::testing::cornerCaResidual(dng.rawSamples, s.width - 1, s.height - 1, truth);
    residual[on][0] = r[0], residual[on][1] = r[1];
    figures[on] = psnr(dng.rawSamples, truth, s.width, s.height);
  }
  std::printf("%+5.1f / %+5.1f   %+6.2f / %+6.2f   %+6.2f / %+6.2f   %6.2f   %6.2f\n", ca, -ca,
              residual[0][0], residual[0][1], residual[1][0], residual[1][1], figures[0],
              figures[1]);
  return true;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The estimate alone on the uncorrected full-size merge held in memory, on one thread and
// on a pool of one thread a processor as the engine's: what measuring the CA adds to every
// default merge, besides the rows it reads.
void estimateSpeed(const std::vector<std::uint16_t>& rgb, std::uint32_t width,
                   std::uint32_t height) {
  openengine::WorkerPool pool(0);
  const openengine::RgbRowSource source = [&](std::uint32_t first, std::uint32_t rows,
                                              std::uint16_t* out) {
    std::copy_n(rgb.begin() + static_cast<std::ptrdiff_t>(std::size_t{first} * width * 3),
                std::size_t{rows} * width * 3, out);
  };
  for (int round = 0; round < 4; ++round) {
    const bool threads = round % 2 == 1;
    const auto start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    const auto model = openengine::estimateLateralCa(
        width, height, source, openengine::CaRadialTerms::linearOnly, 1, threads ? &pool : nullptr);
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    std::printf("full-size CA estimate, %-9s %.2f s (%.2f CPU s), %s\n",
                threads ? "pool:" : "1 thread:", secondsSince(start), cpu,
                openengine::describeLateralCa(model).c_str());
    std::fflush(stdout);
  }
}

bool speed(const Settings& s) {
  burstgen::BurstOptions options;
  options.width = 8256;
  options.height = 5504;
  options.lensCa = {2.0, -2.0};
  std::vector<std::string> frames;
  for (int i = 1; i <= 4; ++i)
    frames.push_back((s.folder / ("DSC_000" + std::to_string(i) + ".NEF")).string());
  bool present = true;
  for (const auto& f : frames) present = present && std::filesystem::exists(f);
  if (!present) {
    std::printf("generating a full-size 4-shot burst with a 2-pixel CA into %s ...\n",
                s.folder.string().c_str());
    std::fflush(stdout);
    options.outputFolder = s.folder.string();
    if (const auto error = burstgen::writeBurst(options, nullptr); !error.empty())
      return std::fprintf(stderr, "%s\n", error.c_str()), false;
  }
  const std::string output = (s.folder / "merged.dng").string();
  // Interleaved rounds, so that the load of a shared machine falls on both alike.
  for (int round = 0; round < (s.estimateOnly ? 0 : 3); ++round)
    for (int on = 0; on < 2; ++on) {
      const auto start = Clock::now();
      const std::clock_t cpuStart = std::clock();
      if (!merge(frames, output, on == 1)) return false;
      const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
      std::printf("full-size 4-shot merge, correction %-3s: %.2f s (%.2f CPU s, all threads)\n",
                  on ? "on" : "off", secondsSince(start), cpu);
      std::fflush(stdout);
    }
  // The residual against the truth, from uncompressed merges (quicker to read back).
  const auto scene =
      burstgen::renderScene(options.width, options.height, burstgen::kMaxOffsetHalfPixels + 2);
  const auto truth = burstgen::groundTruth(scene, burstgen::sensorModel(options), options.width,
                                           options.height, false);
  for (int on = 0; on < (s.estimateOnly ? 1 : 2); ++on) {
    if (!merge(frames, output, on == 1, 0)) return false;
    const auto dng = openengine::testing::readDng(testing::readFileBytes(output));
    if (!dng.ok) return false;
    if (on == 0) estimateSpeed(dng.rawSamples, options.width - 1, options.height - 1);
    const auto r = openengine::testing::cornerCaResidual(dng.rawSamples, options.width - 1,
                                                         options.height - 1, truth);
    std::printf(
        "full size, correction %-3s: residual at the corners R %+.2f px, B %+.2f px (applied %+.1f / %+.1f)\n",
        on ? "on" : "off", r[0], r[1], options.lensCa.redCornerPixels,
        options.lensCa.blueCornerPixels);
    std::fflush(stdout);
  }
  return true;
}

// The photographic bursts: sensor width x height at 4 shots, half of that at 16 (the same
// merged size); PSNR against the truth over the whole frame but a border.
struct PhotoMerge {
  double psnr = 0;
  std::array<double, 2> residual{};
};

bool photoMerge(const burstgen::BurstOptions& options, bool on,
                const std::vector<std::string>& frames, const testing::TempDir& dir,
                PhotoMerge& result) {
  const bool doubled = options.shots >= 16;
  const std::string output = dir.file(on ? "on.dng" : "off.dng").string();
  if (frames.empty() || !merge(frames, output, on, 0)) return false;
  const auto dng = openengine::testing::readDng(testing::readFileBytes(output));
  if (!dng.ok) return false;
  const auto width = static_cast<std::uint32_t>(dng.raw.numbers(256).at(0));
  const auto height = static_cast<std::uint32_t>(dng.raw.numbers(257).at(0));
  const auto scene = burstgen::burstScene(options);
  const std::uint32_t truthWidth = doubled ? 2 * options.width : options.width;
  const std::uint32_t truthHeight = doubled ? 2 * options.height : options.height;
  const auto truth = burstgen::groundTruth(scene, burstgen::sensorModel(options), options.width,
                                           options.height, doubled);
  const double scale = doubled ? 2.0 : 1.0;
  // Where the merge's pixel (0, 0) lies in the truth: the offset that fits best.
  const double peak = 16383 - 1008;
  double best = -1;
  std::uint32_t bestDy = 0, bestDx = 0;
  for (std::uint32_t dy = 0; dy <= 4; ++dy)
    for (std::uint32_t dx = 0; dx <= 4; ++dx) {
      double sum = 0, count = 0;
      for (std::uint32_t y = 8; y + 8 < height && y + dy < truthHeight; ++y)
        for (std::uint32_t x = 8; x + 8 < width && x + dx < truthWidth; ++x)
          for (std::size_t c = 0; c < 3; ++c, ++count) {
            const double d = dng.rawSamples[(std::size_t{y} * width + x) * 3 + c] / scale -
                             truth[((std::size_t{y} + dy) * truthWidth + x + dx) * 3 + c];
            sum += d * d;
          }
      const double figure = 10 * std::log10(peak * peak / (sum / count));
      if (figure > best) best = figure, bestDy = dy, bestDx = dx;
    }
  result.psnr = best;
  const std::uint32_t dy = bestDy, dx = bestDx;
  // The merge cropped to the part the truth covers.
  const std::uint32_t w = std::min(width, truthWidth - dx), h = std::min(height, truthHeight - dy);
  std::vector<std::uint16_t> cropped;
  for (std::uint32_t y = 0; y < h; ++y)
    cropped.insert(
        cropped.end(),
        dng.rawSamples.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * width * 3),
        dng.rawSamples.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * width + w) * 3));
  result.residual =
      openengine::testing::cornerCaResidual(cropped, w, h, truth, truthWidth, dy, dx, scale);
  return true;
}

bool photoRows(const Settings& s, double amount) {
  std::printf(
      "\nphotographic scenes: PSNR off / on without lens CA; residual R / B with %+.1f / %+.1f px\n",
      amount, -amount);
  std::printf("%-14s shots seed   PSNR off     on   diff   CA residual R / B (off)   (on)\n",
              "scene");
  for (const auto& path : s.scenes) {
    std::string error;
    auto photo = burstgen::readScenePhoto(path.string(), error);
    if (!photo) return std::fprintf(stderr, "%s\n", error.c_str()), false;
    const auto shared = std::make_shared<const burstgen::ScenePhoto>(std::move(*photo));
    for (const int shots : {4, 16})
      for (const std::uint64_t seed : {1u, 2u}) {
        if ((s.shots != 0 && shots != s.shots) || (s.seed != 0 && seed != s.seed)) continue;
        burstgen::BurstOptions options;
        options.width = shots == 4 ? s.width : s.width / 2;
        options.height = shots == 4 ? s.height : s.height / 2;
        options.shots = shots;
        options.seed = seed;
        options.scenePhoto = shared;
        PhotoMerge plain[2], withCa[2];
        for (int ca = 0; ca < 2; ++ca) {
          testing::TempDir dir;
          options.lensCa = ca ? burstgen::LensCa{amount * (shots == 4 ? 1 : 0.5),
                                                 -amount * (shots == 4 ? 1 : 0.5)}
                              : burstgen::LensCa{};
          const auto frames = openengine::testing::writeTestBurst(dir.path(), options);
          for (int on = 0; on < 2; ++on)
            if (!photoMerge(options, on == 1, frames, dir, ca ? withCa[on] : plain[on]))
              return false;
        }
        std::printf("%-14s %5d %4u   %6.2f %6.2f %+6.2f   %+6.2f / %+6.2f   %+6.2f / %+6.2f\n",
                    path.stem().string().c_str(), shots, unsigned(seed), plain[0].psnr,
                    plain[1].psnr, plain[1].psnr - plain[0].psnr, withCa[0].residual[0],
                    withCa[0].residual[1], withCa[1].residual[0], withCa[1].residual[1]);
        std::fflush(stdout);
      }
  }
  return true;
}

bool parse(int argc, char** argv, Settings& s) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--full-size")
      s.fullSize = true;
    else if (arg == "--estimate-only")
      s.fullSize = s.estimateOnly = true;
    else if (arg == "--no-chart")
      s.chart = false;
    else if (arg == "--scene" && i + 1 < argc)
      s.scenes.emplace_back(argv[++i]);
    else if (arg == "--folder" && i + 1 < argc)
      s.folder = argv[++i];
    else if (arg == "--shots" && i + 1 < argc)
      s.shots = std::atoi(argv[++i]);
    else if (arg == "--ca" && i + 1 < argc)
      s.photoCa.push_back(std::strtod(argv[++i], nullptr));
    else if (arg == "--seed" && i + 1 < argc)
      s.seed = std::strtoull(argv[++i], nullptr, 10);
    else if ((arg == "--width" || arg == "--height") && i + 1 < argc)
      (arg == "--width" ? s.width : s.height) =
          static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else
      return false;
  }
  if (s.photoCa.empty()) s.photoCa = {2.0};
  return s.width >= 256 && s.height >= 256 && s.width % 2 == 0 && s.height % 2 == 0 &&
         (s.shots == 0 || s.shots == 4 || s.shots == 16);
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  if (!parse(argc, argv, s)) {
    std::fprintf(
        stderr,
        "usage: lateral_ca_bench [--width N] [--height N] [--full-size] [--folder DIR]\n"
        "                        [--scene FILE.ppm ...] [--no-chart] [--shots 4|16] [--seed N]\n"
        "                        [--ca PIXELS ...] [--estimate-only]\n");
    return 2;
  }
  if (s.scenes.empty())
    for (const auto& entry : std::filesystem::directory_iterator(ZELVATRIN_SCENES_DIR))
      if (entry.path().extension() == ".ppm") s.scenes.push_back(entry.path());
  std::sort(s.scenes.begin(), s.scenes.end());
  const auto allPhotoRows = [&] {
    for (const double amount : s.photoCa)
      if (!photoRows(s, amount)) return false;
    return true;
  };
  if (!s.chart) return allPhotoRows() ? 0 : 1;
  burstgen::BurstOptions options;
  options.width = s.width;
  options.height = s.height;
  const auto scene = burstgen::renderScene(s.width, s.height, burstgen::kMaxOffsetHalfPixels + 2);
  const auto truth =
      burstgen::groundTruth(scene, burstgen::sensorModel(options), s.width, s.height, false);
  std::printf("scene %ux%u, 4-shot; residual CA at the corners against the truth, in pixels\n",
              s.width, s.height);
  std::printf("applied R / B    off: R / B         on: R / B          PSNR off   on (dB)\n");
  for (const double ca : {0.0, 1.0, 2.0, 3.0})
    if (!qualityRow(s, ca, truth)) return std::fprintf(stderr, "merge failed\n"), 1;
  if (s.fullSize) return speed(s) ? 0 : 1;
  if (!allPhotoRows()) return std::fprintf(stderr, "merge failed\n"), 1;
  return 0;
}
