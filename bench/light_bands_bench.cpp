// Bands of light along the rows and a camera off its pattern positions, on generator
// bursts (noise on), before (today's merge: frame gains and motion only) and after
// evening out the rows:
// - banding of 5 % (seeded phase per shot, period height / 8) on 4- and 16-shot bursts,
//   next to none: PSNR against the first frame's truth (its bands included), the residual
//   bands (the standard deviation over rows of the merged row mean over the truth's, in %
//   of the row level) and the time the light steps take;
// - jitter of ±0.1 and ±0.25 px per shot (merged at the nominal positions): PSNR and the
//   share of the picture the motion mask takes from the first frame alone;
// each next to the burst's first frame demosaiced by LibRaw's AHD (doubled for 16 shots).
// Usage: light_bands_bench [--width N] [--height N] [--seed N] [--scene-image FILE.ppm]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "openengine/core/doubled_job.h"
#include "openengine/merge/light/real_scene.h"
#include "openengine/merge/motion/motion_mask.h"
#include "testsupport/openengine/held_burst.h"
#include "testsupport/openengine/held_doubled.h"
#include "testsupport/openengine/libraw_ahd.h"
#include "testsupport/temp_dir.h"
#include "tools/burst_generator/arguments.h"
#include "tools/burst_generator/burst.h"

namespace {

using namespace zelvatrin;
constexpr std::uint32_t kClip = 15892;
constexpr double kPeak = 16383 - 1008;
constexpr std::uint32_t kBorder = 8;

double secondsOf(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Accumulates a merge against its truth: squared error, and per output row the sums of
// both (all channels) for the banding residual.
struct Score {
  double squared = 0, count = 0;
  std::vector<double> mergedRow, truthRow;
  explicit Score(std::size_t rows) : mergedRow(rows), truthRow(rows) {}
  void add(std::size_t row, double merged, double truth) {
    squared += (merged - truth) * (merged - truth), count += 1;
    mergedRow[row] += merged, truthRow[row] += truth;
  }
  double psnr() const { return 10 * std::log10(kPeak * kPeak / (squared / count)); }
  double residualPercent() const {
    double sum = 0, sum2 = 0, n = 0;
    for (std::size_t y = 0; y < mergedRow.size(); ++y) {
      if (truthRow[y] <= 0) continue;
      const double r = mergedRow[y] / truthRow[y];
      sum += r, sum2 += r * r, n += 1;
    }
    return 100 * std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n))) / (sum / n);
  }
};

struct Figures {
  double psnr = 0, residual = 0, seconds = 0, motionShare = 0;
  std::string log;
};

// A 4-shot merge with today's steps (`rows` false) or with the rows evened out.
Figures wholeMerge(const burstgen::BurstOptions& options, const burstgen::Scene& scene, bool rows) {
  auto burst = openengine::testing::holdBurst(options, scene);
  std::vector<openengine::CfaImage*> images;
  for (auto& image : burst.images) images.push_back(&image);
  const auto& g = burst.plan.geometry;
  std::vector<std::uint16_t> rgb(std::size_t{g.width} * g.height * 3);
  openengine::RealSceneFindings findings;
  Figures figures;
  figures.seconds = secondsOf([&] {
    openengine::WorkerPool pool(1);
    findings = openengine::examineRealScene(burst.placed, burst.plan, kClip, pool,
                                            rows ? images : std::vector<openengine::CfaImage*>{});
  });
  openengine::mergeRows(burst.placed, burst.plan, 0, g.height, rgb.data());
  openengine::blendReferenceFrame(burst.placed, burst.plan, findings.motion, 0, g.height,
                                  rgb.data());
  const auto truth =
      burstgen::groundTruth(scene, burstgen::sensorModel(options), options.width, options.height,
                            false, burstgen::frameEffects(options, 0));
  Score score(g.height);
  for (std::uint32_t y = kBorder; y + kBorder < g.height; ++y)
    for (std::uint32_t x = kBorder; x + kBorder < g.width; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t t =
            ((std::size_t{y} + static_cast<std::size_t>(g.originRow)) * options.width + x +
             static_cast<std::size_t>(g.originCol)) *
                3 +
            c;
        score.add(y, rgb[(std::size_t{y} * g.width + x) * 3 + c], truth[t]);
      }
  figures.psnr = score.psnr(), figures.residual = score.residualPercent();
  figures.motionShare = findings.motion.share;
  figures.log = openengine::describeFindings(findings);
  return figures;
}

// A 16-shot merge as the job sums it, with the light steps (`rows`) or without any; the
// time includes sampling the frames.
Figures doubledMerge(const burstgen::BurstOptions& options, const burstgen::Scene& scene,
                     bool rows) {
  openengine::testing::HeldDoubled held;
  Figures figures;
  figures.seconds = secondsOf([&] {
    held = openengine::testing::mergeHeldDoubled(
        options, openengine::doubledSummingOrder(static_cast<std::size_t>(options.shots)),
        {rows, true});
  });
  const auto& image = held.image;
  const std::size_t truthWidth = 2 * (std::size_t{options.width} + 4);
  const auto truth =
      burstgen::groundTruth(scene, burstgen::sensorModel(options), options.width + 4,
                            options.height + 4, true, burstgen::frameEffects(options, 0));
  Score score(image.height);
  for (std::uint32_t y = 2 * kBorder; y + 2 * kBorder < image.height; ++y)
    for (std::uint32_t x = 2 * kBorder; x + 2 * kBorder < image.width; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t t = ((y + static_cast<std::size_t>(image.origin.dRowHalf)) * truthWidth +
                               x + static_cast<std::size_t>(image.origin.dColHalf)) *
                                  3 +
                              c;
        score.add(y, image.rgb[(std::size_t{y} * image.width + x) * 3 + c] / double(image.scale),
                  truth[t]);
      }
  figures.psnr = score.psnr(), figures.residual = score.residualPercent();
  figures.motionShare = held.motion.share;
  return figures;
}

// PSNR of the burst's first frame demosaiced by LibRaw's AHD (and doubled bilinearly for 16
// shots, as the first frame alone would be) against the first frame's truth; 0 without
// dcraw_emu.
double firstFrameAhdPsnr(burstgen::BurstOptions options, const burstgen::Scene& scene) {
  testing::TempDir dir;
  options.outputFolder = dir.path().string();
  std::vector<std::string> paths;
  if (!burstgen::writeBurst(options, &paths).empty()) return 0;
  const auto truth =
      burstgen::groundTruth(scene, burstgen::sensorModel(options), options.width, options.height,
                            false, burstgen::frameEffects(options, 0));
  const auto score = [&](const openengine::testing::LibRawAhd& ahd) {
    Score s(options.height);
    for (std::uint32_t y = kBorder; y + kBorder < options.height; ++y)
      for (std::uint32_t x = kBorder; x + kBorder < options.width; ++x)
        for (int c = 0; c < 3; ++c)
          s.add(y, ahd.at(y, x, c),
                truth[(std::size_t{y} * options.width + x) * 3 + static_cast<std::size_t>(c)]);
    return s.psnr();
  };
  const auto ahd = openengine::testing::libRawAhdOnTruth(
      paths.front(), dir.file("first.ppm").string(), truth, options.width, options.height, score);
  if (ahd.empty()) return 0;
  return options.shots >= 16 ? openengine::testing::psnrAgainstFirstFrame(
                                   options, openengine::testing::doubled(ahd))
                             : score(ahd);
}

Figures mergeOf(const burstgen::BurstOptions& options, const burstgen::Scene& scene, bool rows) {
  return options.shots == 4 ? wholeMerge(options, scene, rows) : doubledMerge(options, scene, rows);
}

void bandingFigures(burstgen::BurstOptions options, const burstgen::Scene& scene) {
  std::printf(
      "\nBands along the rows (seeded phase per shot, period %.0f rows): PSNR, residual bands (std\n"
      "over rows of merged / truth row mean, %% of the row level), light steps' time (16-shot: "
      "whole held merge)\n",
      burstgen::defaultBandingPeriod(options.height));
  std::printf("%-6s %-8s %-7s %9s %9s %8s %8s  %s\n", "shots", "banding", "merge", "PSNR",
              "residual", "time", "motion", "log");
  for (const int shots : {4, 16})
    for (const double percent : {0.0, 5.0}) {
      options.shots = shots;
      options.bandingPercent = percent;
      for (const bool after : {false, true}) {
        const Figures f = mergeOf(options, scene, after);
        std::printf("%-6d %5.0f %%  %-7s %6.2f dB %7.3f %% %6.2f s %6.2f %%  %s\n", shots, percent,
                    after ? "after" : "before", f.psnr, f.residual, f.seconds, f.motionShare * 100,
                    f.log.c_str());
      }
      std::printf("%-6d %5.0f %%  %-7s %6.2f dB  (first frame, LibRaw AHD%s)\n", shots, percent,
                  "AHD", firstFrameAhdPsnr(options, scene), shots >= 16 ? ", doubled" : "");
    }
}

void jitterFigures(burstgen::BurstOptions options, const burstgen::Scene& scene) {
  std::printf("\nCamera jitter (seeded, uniform per shot, merged at the nominal positions)\n");
  std::printf("%-6s %-9s %9s %12s %18s\n", "shots", "jitter", "PSNR", "motion mask",
              "first frame AHD");
  for (const int shots : {4, 16})
    for (const double jitter : {0.0, 0.1, 0.25}) {
      options.shots = shots;
      options.jitterPixels = jitter;
      const Figures f = mergeOf(options, scene, true);
      std::printf("%-6d ±%-4.2f px  %6.2f dB %10.2f %% %15.2f dB\n", shots, jitter, f.psnr,
                  f.motionShare * 100, firstFrameAhdPsnr(options, scene));
    }
}

}  // namespace

int main(int argc, char** argv) {
  burstgen::BurstOptions options;
  options.width = 640;
  options.height = 480;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string error = burstgen::applyBurstOption(options, argv[i], argv[i + 1]);
    if (!error.empty() ||
        (std::string(argv[i]) != "--width" && std::string(argv[i]) != "--height" &&
         std::string(argv[i]) != "--seed" && std::string(argv[i]) != "--scene-image")) {
      std::fprintf(stderr,
                   "%s\nusage: light_bands_bench [--width N] [--height N] [--seed N] "
                   "[--scene-image FILE.ppm]\n",
                   error.c_str());
      return 2;
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr,
                 "usage: light_bands_bench [--width N] [--height N] [--seed N] "
                 "[--scene-image FILE.ppm]\n");
    return 2;
  }
  const burstgen::Scene scene = burstgen::burstScene(options);
  std::printf("scene %ux%u%s, seed %llu, noise on; PSNR peak %g\n", options.width, options.height,
              options.scenePhoto ? " (photograph)" : "",
              static_cast<unsigned long long>(options.seed), kPeak);
  bandingFigures(options, scene);
  jitterFigures(options, scene);
  return 0;
}
