/*
 * Runs the doubled-resolution merge on a generated burst held in memory, then scores the result.
 * mergeHeldDoubled samples each shot in the given arrival order, places it, can measure its light
 * gain, and adds it to the sums. It keeps the first arrival as both the gain reference and the
 * blend source. After all shots it checks the placement, finishes the sums and blends the first
 * frame in. psnrAgainstFirstFrame compares such an image with the generator's truth under frame
 * 0's effects.
 */
#include "testsupport/openengine/held_doubled.h"

#include <cmath>
#include <string>
#include <utility>

#include "openengine/merge/doubled/doubled_fallback.h"
#include "openengine/merge/doubled/doubled_motion.h"
#include "openengine/merge/light/doubled_gains.h"
#include "openengine/merge/placement/burst_placement.h"

namespace zelvatrin::openengine::testing {

HeldDoubled mergeHeldDoubled(const burstgen::BurstOptions& options,
                             const std::vector<std::size_t>& arrival, HeldSteps steps) {
  const auto scene = burstgen::burstScene(options);
  const auto sensor = burstgen::sensorModel(options);
  const auto table = burstgen::shiftTable(options.shots);
  const std::array<std::uint16_t, 4> black{sensor.black, sensor.black, sensor.black, sensor.black};
  BurstPlacement placement(patternPositions(table.size(), 0, table.size()),
                           std::vector<std::string>(table.size(), "F"), true);
  DoubledGains gains(table.size());
  DoubledMotion motion;
  DoubledAccumulator sums;
  HeldDoubled held;
  if (!sums.start(options.width, options.height))
    return held.error = "no memory for the sums", held;
  motion.start(options.width, options.height, kHeldClipLevel);
  FrameShift firstShift;
  CfaImage first;
  for (std::size_t k = 0; k < arrival.size(); ++k) {
    const std::size_t shot = arrival[k];
    CfaImage image{options.width, options.height,
                   burstgen::sampleFrame(scene, sensor, options.width, options.height, table[shot],
                                         options.noise, options.seed * 1000003 + shot,
                                         burstgen::frameEffects(options, shot))};
    const FrameShift shift = placement.place(shot, shot, image);
    const auto gain = steps.evenLight
                          ? gains.measure(shot, image, shift, black)
                          : std::array<std::int32_t, 3>{kUnitGain, kUnitGain, kUnitGain};
    // Frames are summed at 14 bits, and motion is tracked only when findMotion is set.
    if (!sums.add(image, shift, black, gain, 14, steps.findMotion ? &motion : nullptr))
      return held.error = "shot " + std::to_string(shot) + " was not summed", held;
    // The first arrival, not shot 0, becomes the reference.
    if (k == 0) {
      firstShift = shift;
      // The copy is taken before the image is moved into the gains reference, so the blend still
      // has its own copy.
      first = image;
      gains.keepReference(shot, std::move(image), black, kHeldClipLevel);
    }
  }
  // The placement is checked only once all arrivals have been placed.
  if (held.error = placement.check(); !held.error.empty()) return held;
  WorkerPool pool(2);
  held.error = sums.finish(placement.referencePosition(), 14, pool,
                           steps.evenLight ? gains.outputFactor() : std::array<double, 3>{1, 1, 1});
  if (!held.error.empty()) return held;
  held.gains = gains.relativeToFirst();
  held.rowSpreads = gains.rowSpreads();
  if (steps.findMotion) held.motion = motion.mask();
  // Blends the first arrival, at its own shift, into the finished sums under the motion mask.
  blendFirstFrame(sums.image(), held.motion, {&first, 0, 0, black}, firstShift, pool);
  held.image = std::move(sums.image());
  return held;
}

double psnrAgainstFirstFrame(const burstgen::BurstOptions& options, const DoubledImage& image,
                             const std::function<bool(double, double)>& inside) {
  const auto scene = burstgen::burstScene(options);
  const auto sensor = burstgen::sensorModel(options);
  // The truth is four pixels larger each way and uses frame 0's effects.
  const auto truth = burstgen::groundTruth(scene, sensor, options.width + 4, options.height + 4,
                                           true, burstgen::frameEffects(options, 0));
  // A truth row holds 2 × (width + 4) pixels.
  const std::size_t truthWidth = 2 * (std::size_t{options.width} + 4);
  double sum = 0, count = 0;
  // An 8-pixel border on each side is left out of the score.
  for (std::uint32_t y = 8; y + 8 < image.height; ++y)
    for (std::uint32_t x = 8; x + 8 < image.width; ++x) {
      const auto row = y + static_cast<std::size_t>(image.origin.dRowHalf);
      const auto col = x + static_cast<std::size_t>(image.origin.dColHalf);
      if (inside &&
          !inside(static_cast<double>(row) / 2 + 0.25, static_cast<double>(col) / 2 + 0.25))
        continue;
      for (std::size_t c = 0; c < 3; ++c) {
        const double d =
            image.rgb[(std::size_t{y} * image.width + x) * 3 + c] / double(image.scale) -
            truth[(row * truthWidth + col) * 3 + c];
        sum += d * d, count += 1;
      }
    }
  // The peak is the largest code minus black: at 14 bits with black 600 it is 16383 − 600 = 15783.
  const double peak = double((1u << options.bitsPerSample) - 1) - sensor.black;
  // Returns PSNR in dB, 10 log10(peak² / mean squared error) over every scored sample of every
  // colour.
  return 10 * std::log10(peak * peak / (sum / count));
}

}  // namespace zelvatrin::openengine::testing
