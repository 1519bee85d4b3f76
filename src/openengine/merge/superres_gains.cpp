/*
 * Evens out the light of the frames of a merge against one reference frame held in memory.
 * keepReference stores that frame; each later measure compares a frame with it over the area both
 * cover, at the frame's whole-pixel offset and half-pixel step, and records the resulting gain per
 * job frame. relativeToFirst and outputFactor restate those gains against job frame 0.
 */
#include "openengine/merge/superres_gains.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace zelvatrin::openengine {
namespace {

// The whole pixel at or below a shift in half pixels (the half is measured apart).
std::int32_t wholePixels(std::int32_t halfPixels) {
  // Rounds toward minus infinity, since integer division truncates toward zero: -3 gives -4 / 2 =
  // -2.
  return (halfPixels >= 0 ? halfPixels : halfPixels - 1) / 2;
}

// The scene points both frames cover (reference at the origin, the other `d` pixels off).
MergePlanResult overlapPlan(const CfaImage& reference, std::int32_t dRow, std::int32_t dCol) {
  MergePlanResult plan;
  const auto span = [](std::uint32_t size, std::int32_t d) {
    // Extent shrinks by the offset's size, never below zero: 256 pixels at offset -3 leave 253.
    return static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::int64_t{size} - std::abs(d)));
  };
  plan.geometry = {span(reference.width, dCol), span(reference.height, dRow), std::max(0, dRow), std::max(0, dCol)};
  plan.ok = plan.geometry.width > 0 && plan.geometry.height > 0;
  return plan;
}

}  // namespace

SuperResGains::SuperResGains(std::size_t frames)
    : applied_(frames, {kUnitGain, kUnitGain, kUnitGain}) {}

void SuperResGains::keepReference(std::size_t index, CfaImage&& image, const std::array<std::uint16_t, 4>& black,
                                  std::uint32_t clipLevel) {
  clipLevel_ = clipLevel;
  referenceIndex_ = index;
  referenceBlack_ = black;
  reference_ = std::move(image);
}

std::array<std::int32_t, 3> SuperResGains::measure(std::size_t index, const CfaImage& image, FrameShift shift,
                                                   const std::array<std::uint16_t, 4>& black) {
  std::array<std::int32_t, 3> unit{kUnitGain, kUnitGain, kUnitGain};
  // Before keepReference, for the reference itself or for a frame of another size, the gain stays
  // unit and applied_ is untouched.
  if (index >= applied_.size() || index == referenceIndex_ || reference_.samples.empty() ||
      image.width != reference_.width || image.height != reference_.height)
    return unit;
  std::vector<PlacedFrame> pair(2);
  pair[0] = {&reference_, 0, 0, referenceBlack_};
  pair[1] = {&image, wholePixels(shift.dRowHalf), wholePixels(shift.dColHalf), black};
  // The low bit marks an odd half step, negative shifts included.
  const HalfPixelStep half{(shift.dRowHalf & 1) != 0, (shift.dColHalf & 1) != 0};
  const FrameGains gains =
      measureFrameGains(pair, overlapPlan(reference_, pair[1].dRow, pair[1].dCol), clipLevel_, half, &noise_);
  applyFrameGains(gains, pair);
  return applied_[index] = pair[1].gain;
}

FrameGains SuperResGains::relativeToFirst() const {
  FrameGains gains(applied_.size(), {1.0, 1.0, 1.0});
  if (applied_.empty()) return gains;
  for (std::size_t f = 0; f < applied_.size(); ++f)
    for (std::size_t c = 0; c < 3; ++c)
      gains[f][c] = static_cast<double>(applied_[f][c]) / applied_[0][c];
  return gains;
}

std::array<double, 3> SuperResGains::outputFactor() const {
  std::array<double, 3> factor{1.0, 1.0, 1.0};
  if (applied_.empty()) return factor;
  // Brings the output back to frame 0's level; 1 when frame 0 was the reference.
  for (std::size_t c = 0; c < 3; ++c) factor[c] = static_cast<double>(kUnitGain) / applied_[0][c];
  return factor;
}

}  // namespace zelvatrin::openengine
