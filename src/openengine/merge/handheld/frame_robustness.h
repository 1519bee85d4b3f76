#pragma once
// How far a hand-held frame's samples can be trusted where they land on the first frame:
// each frame's local level (the mean of the 4 x 4 samples around a pixel, which hold four
// whole colour quads wherever they start, so the colour filter's pattern does not alias into
// it) is compared with the first frame's at the same scene point, against what the burst's
// noise explains at that level. Where the difference is noise the weight is 1; where the
// scene moved it falls to 0, over the moved area and two pixels around it, so that the merge
// takes those places from the first frame alone instead of ghosting.

#include <array>
#include <cstdint>
#include <vector>

#include "openengine/merge/handheld/frame_alignment.h"
#include "openengine/merge/motion/motion_noise.h"
#include "openengine/raw/nef_frame.h"

namespace zelvatrin::openengine {

/// Adds to `pairs` the local levels of `frame` at `pose` against those of `reference` at
/// the same points on a few rows, as pairs of single samples: where the scene stood still
/// they differ by noise (and what is left of the alignment), which is what the burst's
/// noise model is to explain.
void addAlignedNoise(const CfaImage& reference, const std::array<std::uint16_t, 4>& referenceBlack,
                     const CfaImage& frame, const std::array<std::uint16_t, 4>& black,
                     const FramePose& pose, NoisePairs& pairs);

/// The local level of frame rows [top, top + count) (clipped to the frame): per pixel the
/// black-subtracted mean of the 4 x 4 samples from one row and column before it, centred half
/// a pixel after it both ways (windows kept inside the frame at its edges).
class LocalLevel {
 public:
  LocalLevel(const CfaImage& image, const std::array<std::uint16_t, 4>& black, std::int64_t top,
             std::uint32_t count);

  /// At pixel (row, col), clamped into the rows held and the frame's columns.
  float at(std::int64_t row, std::int64_t col) const;
  /// Bilinear between pixels.
  float between(double row, double col) const;

 private:
  std::int64_t top_ = 0, bottom_ = 0;  // rows held, [top_, bottom_)
  std::int64_t width_ = 0;
  std::vector<float> means_;
};

/// Per pixel of frame rows [top, top + count) of `frame`: its robustness in [0, 1] against
/// `reference`, the first frame's local level over the rows its pose maps them to.
std::vector<float> robustnessRows(const CfaImage& frame, const std::array<std::uint16_t, 4>& black,
                                  const FramePose& pose, const LocalLevel& reference,
                                  const NoiseModel& noise, std::int64_t top, std::uint32_t count);

}  // namespace zelvatrin::openengine
