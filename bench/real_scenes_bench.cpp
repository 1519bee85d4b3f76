// Real-scene faults on generator bursts, before (the plain average every merge did) and
// after evening out the light and filling moving parts from the first frame:
// - flicker of ±3 % and ±10 %: PSNR against the first frame's truth and the 2 × 2 maze
//   (the error's energy at the Nyquist frequencies of each channel), next to no flicker;
//   and the same for a 16-shot merge against the doubled truth (its maze on the 4 x 4
//   cell classes);
// - a moving object: PSNR outside and inside the area it sweeps, next to the first frame
//   demosaiced by LibRaw's AHD (dcraw_emu -q 3), and the motion mask's share;
//   the same for 16- and 32-shot merges against the doubled truth, next to the AHD
//   demosaic doubled bilinearly, and the mask on still doubled bursts;
// - with --timing, the seconds the new steps add to a full-size (8256 × 5504) 4-shot merge.
// Usage: real_scenes_bench [--width N] [--height N] [--seed N] [--timing [--timing-size W H]]

#include <array>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "openengine/core/doubled_job.h"
#include "openengine/merge/doubled/doubled_merge.h"
#include "openengine/merge/light/frame_gains.h"
#include "openengine/merge/light/real_scene.h"
#include "openengine/merge/motion/motion_mask.h"
#include "testsupport/openengine/dng_reader.h"
#include "testsupport/openengine/held_burst.h"
#include "testsupport/openengine/held_doubled.h"
#include "testsupport/openengine/libraw_ahd.h"
#include "testsupport/openengine/ppm.h"
#include "testsupport/temp_dir.h"
#include "tools/burst_generator/burst.h"

namespace {

using namespace zelvatrin;
using openengine::PlacedFrame;
// The same clip level goes to examineRealScene, measureFrameGains and detectMotion, so the table
// merges and the timed steps judge the frames alike.
constexpr std::uint32_t kClip = 15892;
// Peak of every PSNR here, 10 × log10(kPeak² / mean squared error); main prints it. A mean squared
// error of kPeak² / 100 scores 20 dB.
constexpr double kPeak = 16383 - 1008;
// Pixels left out at each edge when scoring; doubledScore leaves out twice as many, so its loops
// start at row and column 16.
constexpr std::uint32_t kBorder = 8;

using openengine::testing::HeldBurst;
using openengine::testing::holdBurst;
using openengine::testing::mergeHeldDoubled;
using openengine::testing::psnrAgainstFirstFrame;

// The merge as every earlier version made it, or with the new steps (`findings` set).
std::vector<std::uint16_t> mergeAll(HeldBurst& burst, openengine::RealSceneFindings* findings) {
  // The geometry sizes the output (three samples a pixel) and gives the row range merged.
  const auto& g = burst.plan.geometry;
  // Only examineRealScene gets the pool; mergeRows and blendReferenceFrame run on this thread over
  // rows 0 to g.height in one call.
  openengine::WorkerPool pool(0);
  // A null `findings` gives the "before" rows of the tables: no examination, no blend, only the
  // plain merge.
  if (findings != nullptr)
    *findings = openengine::examineRealScene(burst.placed, burst.plan, kClip, pool);
  std::vector<std::uint16_t> rgb(std::size_t{g.width} * g.height * 3);
  openengine::mergeRows(burst.placed, burst.plan, 0, g.height, rgb.data());
  // The blend reads the motion mask that examineRealScene put into `findings`, so the examination
  // has to run before it; it covers the same full row range as the merge.
  if (findings != nullptr)
    openengine::blendReferenceFrame(burst.placed, burst.plan, findings->motion, 0, g.height,
                                    rgb.data());
  return rgb;
}

// A doubled merge against the doubled truth (`truthWidth` values a row): PSNR, and the
// maze: the largest distance of a cell class's mean error (row and column mod 4, where the
// frames' positions repeat) from the whole picture's, per channel, in sample units.
struct DoubledScore {
  // 10 × log10(kPeak² / mean squared error) over every channel inside the border, or 0 when no
  // pixel was scored.
  double psnr = 0;
  // One value per channel, R, G, B, in truth sample units.
  std::array<double, 3> maze{};
};

// The doubled image is read inside a 2 × kBorder margin, each pixel mapped into the truth by the
// image's origin offset; the squared errors give the PSNR, and the signed errors are binned into
// 16 classes per channel for the maze.
DoubledScore doubledScore(const openengine::DoubledImage& image,
                          const std::vector<std::uint16_t>& truth, std::size_t truthWidth) {
  double sum = 0, count = 0;
  // Per channel, the sum and count of signed errors for each of the 16 classes (row mod 4, column
  // mod 4).
  std::array<std::array<double, 16>, 3> classSum{}, classCount{};
  for (std::uint32_t y = 2 * kBorder; y + 2 * kBorder < image.height; ++y)
    for (std::uint32_t x = 2 * kBorder; x + 2 * kBorder < image.width; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        // With origin (2, 3), image pixel (16, 16) reads truth pixel (18, 19), so its sample is
        // ((18 × truthWidth) + 19) × 3 + c.
        const std::size_t t = ((y + static_cast<std::size_t>(image.origin.dRowHalf)) * truthWidth +
                               x + static_cast<std::size_t>(image.origin.dColHalf)) *
                                  3 +
                              c;
        // Dividing by image.scale brings the merged value back to the truth's sample units before
        // the difference.
        const double d =
            image.rgb[(std::size_t{y} * image.width + x) * 3 + c] / double(image.scale) - truth[t];
        sum += d * d, count += 1;
        // Class index: pixel (17, 22) falls in class 1 × 4 + 2 = 6.
        const std::size_t k = (y % 4) * 4 + x % 4;
        classSum[c][k] += d, classCount[c][k] += 1;
      }
  DoubledScore score;
  // An image too small to have pixels inside the border scores 0 instead of dividing by zero.
  score.psnr = count == 0 ? 0 : 10 * std::log10(kPeak * kPeak / (sum / count));
  for (std::size_t c = 0; c < 3; ++c) {
    // The whole picture's mean error for this channel is all / n; each class's distance from it is
    // compared, and classes with no samples are skipped.
    double all = 0, n = 0;
    for (std::size_t k = 0; k < 16; ++k) all += classSum[c][k], n += classCount[c][k];
    for (std::size_t k = 0; k < 16; ++k)
      if (classCount[c][k] > 0)
        score.maze[c] =
            std::max(score.maze[c], std::abs(classSum[c][k] / classCount[c][k] - all / n));
  }
  return score;
}

// `options` is a copy, so the shot count and flicker set here don't reach the later figures. The
// truth is made four pixels larger each way and read as 2 × (width + 4) pixels a row, the row
// length doubledScore indexes it with; for a 1024-wide frame that is 2056.
void doubledFlickerFigures(burstgen::BurstOptions options, const burstgen::Scene& scene) {
  options.shots = 16;
  const auto truth = burstgen::groundTruth(scene, burstgen::sensorModel(options), options.width + 4,
                                           options.height + 4, true);
  std::printf(
      "\nFlicker (16-shot, seeded gains 1 ± 0.5..1 × amplitude), PSNR against the doubled truth\n");
  std::printf("(maze = largest offset of a 4 x 4 cell class's mean error)\n");
  std::printf("%-10s %-7s %9s  %-26s %s\n", "amplitude", "merge", "PSNR", "maze R/G/B", "gains");
  // Amplitude 0 gives the baseline that the flicker rows are read against.
  for (const double amplitude : {0.0, 0.03, 0.10}) {
    options.flickerAmplitude = amplitude;
    for (const bool after : {false, true}) {
      // The first flag switches between the before and after rows; doubledMotionFigures keeps it
      // set and switches the second.
      const auto merged =
          mergeHeldDoubled(options, openengine::doubledSummingOrder(16), {after, false});
      // Only the gains are described here, the other findings being empty; an empty text is
      // printed as "even".
      const auto text = openengine::describeFindings({merged.gains, {}, {}});
      const auto score = doubledScore(merged.image, truth, 2 * (std::size_t{options.width} + 4));
      std::printf("±%-8.0f%% %-7s %6.2f dB  %7.2f %7.2f %7.2f    %s\n", amplitude * 100,
                  after ? "after" : "before", score.psnr, score.maze[0], score.maze[1],
                  score.maze[2], after ? (text.empty() ? "even" : text.c_str()) : "");
    }
  }
}

// A picture to judge: value of channel c at truth pixel (y, x).
struct Judged {
  // Truth holds three samples per pixel, `width` pixels a row.
  const std::vector<std::uint16_t>* truth;
  std::uint32_t width, height;
  // One byte per truth pixel, nonzero inside the area the object sweeps.
  const std::vector<std::uint8_t>* swept;  // may be null
};

// PSNR over the pixels inside (`inside` true) or outside the swept area.
template <typename ValueAt>
double psnr(const Judged& j, bool inside, ValueAt valueAt) {
  // Each pixel inside the kBorder margin counts when its swept state matches `inside`. Without a
  // mask every pixel is outside, so `inside` true scores nothing and gives 0.
  double sum = 0, count = 0;
  for (std::uint32_t y = kBorder; y < j.height - kBorder; ++y)
    for (std::uint32_t x = kBorder; x < j.width - kBorder; ++x) {
      const bool inSwept = j.swept != nullptr && (*j.swept)[std::size_t{y} * j.width + x] != 0;
      if (inSwept != inside) continue;
      for (int c = 0; c < 3; ++c) {
        const double d =
            valueAt(y, x, c) -
            (*j.truth)[(std::size_t{y} * j.width + x) * 3 + static_cast<std::size_t>(c)];
        sum += d * d, count += 1;
      }
    }
  return count == 0 ? 0 : 10 * std::log10(kPeak * kPeak / (sum / count));
}

// The 2 × 2 maze: per channel, the largest of the error's mean components along
// (-1)^x, (-1)^y and (-1)^(x+y), in units of the stored values.
// Index of truth pixel (y, x)'s channel c in a merge of geometry g.
std::size_t mergedIndex(const openengine::MergeGeometry& g, std::uint32_t y, std::uint32_t x,
                        std::size_t c) {
  // Truth coordinates are moved by the merge's origin: with origin (2, 3) and width 1000, truth
  // pixel (10, 10) lands at ((8 × 1000) + 7) × 3 + c = 24021 + c.
  return ((y - static_cast<std::size_t>(g.originRow)) * g.width +
          (x - static_cast<std::size_t>(g.originCol))) *
             3 +
         c;
}

// The signed error is summed three times per channel, its sign flipping with column parity, row
// parity and their sum's parity; the largest absolute sum, divided by the pixel count, is the
// maze.
std::array<double, 3> maze(const Judged& j, const std::vector<std::uint16_t>& merged,
                           const openengine::MergeGeometry& g) {
  std::array<double, 3> worst{};
  for (int c = 0; c < 3; ++c) {
    double sx = 0, sy = 0, sxy = 0, n = 0;
    for (std::uint32_t y = kBorder; y < j.height - kBorder; ++y)
      for (std::uint32_t x = kBorder; x < j.width - kBorder; ++x, ++n) {
        const auto cc = static_cast<std::size_t>(c);
        const double e = merged[mergedIndex(g, y, x, cc)] -
                         static_cast<double>((*j.truth)[(std::size_t{y} * j.width + x) * 3 + cc]);
        // An error of +2 on even columns and −2 on odd ones adds 2 to `sx` at each pixel, so the
        // maze is 2, while `sy` and `sxy` cancel to 0 over whole rows and whole 2 × 2 blocks.
        sx += (x & 1) ? -e : e, sy += (y & 1) ? -e : e, sxy += ((x ^ y) & 1) ? -e : e;
      }
    worst[static_cast<std::size_t>(c)] = std::max({std::abs(sx), std::abs(sy), std::abs(sxy)}) / n;
  }
  return worst;
}

// Reads the merge at each truth pixel through the merge's origin.
double mergedPsnr(const Judged& j, const std::vector<std::uint16_t>& merged,
                  const openengine::MergeGeometry& g, bool inside) {
  return psnr(j, inside, [&](std::uint32_t y, std::uint32_t x, int c) {
    return merged[mergedIndex(g, y, x, static_cast<std::size_t>(c))] * 1.0;
  });
}

// Each amplitude is merged before and after the new steps and scored over the whole picture, with
// no swept mask.
void flickerFigures(burstgen::BurstOptions options, const burstgen::Scene& scene,
                    const std::vector<std::uint16_t>& truth) {
  std::printf(
      "\nFlicker (4-shot, seeded gains 1 ± 0.5..1 × amplitude); maze = largest Nyquist error component\n");
  std::printf("%-10s %-7s %9s  %-26s %s\n", "amplitude", "merge", "PSNR", "maze R/G/B",
              "gains / mask");
  for (const double amplitude : {0.0, 0.03, 0.10}) {
    options.flickerAmplitude = amplitude;
    const Judged j{&truth, options.width, options.height, nullptr};
    for (const bool after : {false, true}) {
      // Each pass holds its own burst, since mergeAll takes the burst by non-const reference.
      auto burst = holdBurst(options, scene);
      openengine::RealSceneFindings findings;
      const auto merged = mergeAll(burst, after ? &findings : nullptr);
      const auto m = maze(j, merged, burst.plan.geometry);
      std::printf("±%-8.0f%% %-7s %6.2f dB  %7.2f %7.2f %7.2f    %s\n", amplitude * 100,
                  after ? "after" : "before", mergedPsnr(j, merged, burst.plan.geometry, false),
                  m[0], m[1], m[2],
                  after ? (openengine::describeFindings(findings).empty()
                               ? "even, still"
                               : openengine::describeFindings(findings).c_str())
                        : "");
    }
  }
}

// An empty AHD result, from a missing or failed dcraw_emu, scores 0.
double ahdPsnr(const openengine::testing::LibRawAhd& ahd, const Judged& j, bool inside) {
  if (ahd.empty()) return 0;
  return psnr(j, inside, [&](std::uint32_t y, std::uint32_t x, int c) { return ahd.at(y, x, c); });
}

// The first frame demosaiced by LibRaw's AHD, laid on the truth as well as it can be.
openengine::testing::LibRawAhd ahdOfFirstFrame(const std::string& frame, const std::string& ppm,
                                               const Judged& j) {
  // Each candidate placement is scored by its PSNR over the whole picture, with no swept mask, so
  // the fit uses every pixel.
  return openengine::testing::libRawAhdOnTruth(
      frame, ppm, *j.truth, j.width, j.height, [&](const openengine::testing::LibRawAhd& ahd) {
        return ahdPsnr(ahd, {j.truth, j.width, j.height, nullptr}, false);
      });
}

// Truth includes frame 0's effects, so the merges are judged against what the first frame saw; the
// swept mask splits the score into outside and inside.
void motionFigures(burstgen::BurstOptions options, const burstgen::Scene& scene,
                   const std::string& dcrawEmu) {
  std::printf(
      "\nMoving object (disc of radius %.0f px, %.0f px per shot), PSNR against the first frame's truth\n",
      options.objectRadius, options.objectStep);
  std::printf("%-34s %10s %10s   %s\n", "", "outside", "inside", "mask");
  const auto sensor = burstgen::sensorModel(options);
  for (const int shots : {4, 8}) {
    options.shots = shots;
    const auto truth = burstgen::groundTruth(scene, sensor, options.width, options.height, false,
                                             burstgen::frameEffects(options, 0));
    const auto swept = burstgen::sweptArea(options);
    const Judged j{&truth, options.width, options.height, &swept};
    for (const bool after : {false, true}) {
      auto burst = holdBurst(options, scene);
      openengine::RealSceneFindings findings;
      const auto merged = mergeAll(burst, after ? &findings : nullptr);
      std::printf("%d-shot merge, %-21s %7.2f dB %7.2f dB   %s\n", shots,
                  after ? "after" : "before (plain average)",
                  mergedPsnr(j, merged, burst.plan.geometry, false),
                  mergedPsnr(j, merged, burst.plan.geometry, true),
                  after ? (std::to_string(findings.motion.share * 100) + " %").c_str() : "");
    }
    // AHD needs real files, so the 4-shot burst is written to a temporary folder; writeBurst
    // returns an empty text on success.
    if (shots == 4 && !dcrawEmu.empty()) {
      testing::TempDir dir;
      options.outputFolder = dir.path().string();
      std::vector<std::string> paths;
      if (burstgen::writeBurst(options, &paths).empty()) {
        const auto ahd = ahdOfFirstFrame(paths.front(), dir.file("first.ppm").string(), j);
        std::printf("%-34s %7.2f dB %7.2f dB\n", "first frame, LibRaw AHD", ahdPsnr(ahd, j, false),
                    ahdPsnr(ahd, j, true));
      }
    }
  }
  // Still bursts with ±10 % flicker at rising noise: any motion mask here marks pixels that did
  // not move.
  options.objectRadius = 0;
  options.flickerAmplitude = 0.1;
  for (const double noiseGain : {1.0, 8.0, 64.0})
    for (const int shots : {4, 8}) {
      options.shots = shots;
      options.noiseGain = noiseGain;
      auto burst = holdBurst(options, scene);
      openengine::RealSceneFindings findings;
      mergeAll(burst, &findings);
      std::printf(
          "still %d-shot burst, flicker ±10 %%, noise x%-3.0f: motion mask %.4f %% of the picture\n",
          shots, noiseGain, findings.motion.share * 100);
    }
}

// The first frame of `options`' burst demosaiced by LibRaw's AHD and doubled; empty
// without dcraw_emu or when it fails.
openengine::DoubledImage doubledAhdOfFirstFrame(burstgen::BurstOptions options,
                                                const std::string& dcrawEmu) {
  // Any failure returns an empty image, which doubledMotionFigures checks through `rgb` before
  // printing the AHD row.
  if (dcrawEmu.empty()) return {};
  testing::TempDir dir;
  options.outputFolder = dir.path().string();
  // Only the first frame is demosaiced, so four shots are enough.
  options.shots = 4;
  std::vector<std::string> paths;
  if (!burstgen::writeBurst(options, &paths).empty()) return {};
  // Scene and truth are made here with the same margin and first-frame effects as the 4-shot
  // motion figures.
  const auto scene =
      burstgen::renderScene(options.width, options.height, burstgen::kMaxOffsetHalfPixels + 2);
  const auto truth =
      burstgen::groundTruth(scene, burstgen::sensorModel(options), options.width, options.height,
                            false, burstgen::frameEffects(options, 0));
  const auto ahd = ahdOfFirstFrame(paths.front(), dir.file("first.ppm").string(),
                                   {&truth, options.width, options.height, nullptr});
  if (ahd.empty()) return {};
  return openengine::testing::doubled(ahd);
}

void doubledMotionFigures(burstgen::BurstOptions options, const std::string& dcrawEmu) {
  std::printf("\nMoving object, doubled merges, PSNR against the first frame's doubled truth\n");
  std::printf("%-34s %10s %10s   %s\n", "", "outside", "inside", "mask");
  // Computed once and reused for both the 16- and 32-shot rows.
  const auto ahd = doubledAhdOfFirstFrame(options, dcrawEmu);
  for (const int shots : {16, 32}) {
    options.shots = shots;
    const auto swept = burstgen::sweptArea(options);
    // Coordinates are truncated to a pixel; points outside the frame count as not swept, so
    // `outsideSwept` takes them.
    const auto inSwept = [&](double row, double col) {
      const auto r = static_cast<std::size_t>(row), c = static_cast<std::size_t>(col);
      return r < options.height && c < options.width && swept[r * options.width + c] != 0;
    };
    const auto outsideSwept = [&](double row, double col) { return !inSwept(row, col); };
    const auto order = openengine::doubledSummingOrder(static_cast<std::size_t>(shots));
    // The still burst is scored only outside the moving burst's swept area, the same pixels as the
    // "outside" column, giving its baseline.
    auto still = options;
    still.objectRadius = 0;
    std::printf("%d-shot merge, %-20s %7.2f dB\n", shots, "still scene",
                psnrAgainstFirstFrame(still, mergeHeldDoubled(still, order).image, outsideSwept));
    for (const bool after : {false, true}) {
      const auto merged = mergeHeldDoubled(options, order, {true, after});
      std::printf("%d-shot merge, %-20s %7.2f dB %7.2f dB   %s\n", shots,
                  after ? "after" : "before (plain sum)",
                  psnrAgainstFirstFrame(options, merged.image, outsideSwept),
                  psnrAgainstFirstFrame(options, merged.image, inSwept),
                  after
                      ? (std::to_string(merged.motion.share * 100) + " % of the sum buffer").c_str()
                      : "");
    }
    if (!ahd.rgb.empty())
      std::printf("%-34s %7.2f dB %7.2f dB\n", "first frame, LibRaw AHD, doubled",
                  psnrAgainstFirstFrame(options, ahd, outsideSwept),
                  psnrAgainstFirstFrame(options, ahd, inSwept));
  }
  options.objectRadius = 0;
  options.flickerAmplitude = 0.1;
  for (const double noiseGain : {1.0, 8.0, 64.0})
    for (const int shots : {16, 32}) {
      options.shots = shots;
      options.noiseGain = noiseGain;
      const auto merged = mergeHeldDoubled(
          options, openengine::doubledSummingOrder(static_cast<std::size_t>(shots)));
      std::printf(
          "still %d-shot burst, flicker ±10 %%, noise x%-3.0f: motion mask %.4f %% of the picture\n",
          shots, noiseGain, merged.motion.share * 100);
    }
}

// Wall time of one call on the steady clock.
double secondsOf(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Plain merge, gains, motion mask and full merge are timed apart; only detectMotion gets the
// worker pool.
void timingFigures(std::uint64_t seed, std::uint32_t width, std::uint32_t height) {
  burstgen::BurstOptions options;
  options.width = width;
  options.height = height;
  options.seed = seed;
  options.flickerAmplitude = 0.03;
  const auto scene =
      burstgen::renderScene(options.width, options.height, burstgen::kMaxOffsetHalfPixels + 2);
  auto burst = holdBurst(options, scene);
  const auto& g = burst.plan.geometry;
  std::vector<std::uint16_t> rgb(std::size_t{g.width} * g.height * 3);
  const double plain =
      secondsOf([&] { openengine::mergeRows(burst.placed, burst.plan, 0, g.height, rgb.data()); });
  openengine::RealSceneFindings findings;
  const double gains = secondsOf([&] {
    // Applying the gains changes `burst.placed`, so the later motion mask and timed merge work on
    // gain-corrected frames.
    findings.gains = openengine::measureFrameGains(burst.placed, burst.plan, kClip);
    openengine::applyFrameGains(findings.gains, burst.placed);
  });
  openengine::WorkerPool pool(0);
  const double motion = secondsOf(
      [&] { findings.motion = openengine::detectMotion(burst.placed, burst.plan, kClip, pool); });
  const double merge = secondsOf([&] {
    openengine::mergeRows(burst.placed, burst.plan, 0, g.height, rgb.data());
    openengine::blendReferenceFrame(burst.placed, burst.plan, findings.motion, 0, g.height,
                                    rgb.data());
  });
  std::printf("\n%ux%u 4-shot (flicker ±3 %%), one thread:\n", options.width, options.height);
  std::printf("  plain merge of all rows      %6.2f s\n", plain);
  std::printf("  frame gains                 +%6.2f s\n", gains);
  std::printf("  motion mask                 +%6.2f s  (%.4f %% moving)\n", motion,
              findings.motion.share * 100);
  std::printf("  merge with gains and blend   %6.2f s\n", merge);
}

}  // namespace

int main(int argc, char** argv) {
  burstgen::BurstOptions options;
  // Table figures run at this small size; only the timing uses the full frame size.
  options.width = 1024;
  options.height = 768;
  bool timing = false;
  std::uint32_t timingWidth = 8256, timingHeight = 5504;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--timing") {
      timing = true;
    } else if (i + 2 < argc && arg == "--timing-size") {
      timingWidth = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
      timingHeight = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (i + 1 < argc && (arg == "--width" || arg == "--height" || arg == "--seed")) {
      const auto value = std::strtoul(argv[++i], nullptr, 10);
      if (arg == "--seed")
        options.seed = value;
      else
        (arg == "--width" ? options.width : options.height) = static_cast<std::uint32_t>(value);
    } else {
      std::fprintf(
          stderr,
          "usage: real_scenes_bench [--width N] [--height N] [--seed N] [--timing [--timing-size W H]]\n");
      return 2;
    }
  }
  // An empty path disables every AHD row.
  const std::string dcrawEmu = openengine::testing::findOnPath("dcraw_emu");
  if (dcrawEmu.empty())
    std::fprintf(stderr, "dcraw_emu (Debian libraw-bin) not found: no AHD figures\n");
  // One scene, with a margin for the largest half-pixel offset plus two, serves the 4-shot flicker
  // and motion figures.
  const auto scene =
      burstgen::renderScene(options.width, options.height, burstgen::kMaxOffsetHalfPixels + 2);
  const auto truth = burstgen::groundTruth(scene, burstgen::sensorModel(options), options.width,
                                           options.height, false);
  std::printf("scene %ux%u, seed %llu, noise on; PSNR peak %g\n", options.width, options.height,
              static_cast<unsigned long long>(options.seed), kPeak);
  flickerFigures(options, scene, truth);
  doubledFlickerFigures(options, scene);
  // The object is set only after the flicker figures, so those run on a scene without it.
  options.objectRadius = 60;
  options.objectStep = 5;
  motionFigures(options, scene, dcrawEmu);
  doubledMotionFigures(options, dcrawEmu);
  // The timing renders its own scene and burst at the timing size, carrying over only the seed.
  if (timing) timingFigures(options.seed, timingWidth, timingHeight);
  return 0;
}
