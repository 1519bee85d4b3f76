#pragma once
// Where a hand-held frame lies against the burst's first frame: a translation to a fraction
// of a pixel and a small turn about the frame's centre. Measured on a CFA-neutral luminance
// (each 2 x 2 window of an RGGB mosaic holds one R, two G and one B wherever it starts):
// a coarse search on 4 x 4 sums near the centre, then a few regions across the frame matched
// and refined to sub-pixel precision, and the turn fitted through their translations.

#include <cstdint>
#include <vector>

#include "openengine/raw/nef_frame.h"

namespace zelvatrin::openengine {

/// Largest hand movement searched, in pixels each way.
inline constexpr std::int32_t kMaxHandShift = 24;

/// Frame pixel (row, col) saw the reference point (row', col') = centre + R(radians) *
/// ((row, col) - centre) + (dRow, dCol), the centre being the frame's middle.
struct FramePose {
  bool measured = false;  // false: too little texture, or the regions disagree
  double dRow = 0;
  double dCol = 0;
  double radians = 0;
  std::uint32_t regions = 0;  // regions that agreed on the fit
};

/// Reference point (row', col') seen by frame pixel (row, col) under `pose`, for a frame of
/// `width` x `height`.
struct PoseMap {
  PoseMap(const FramePose& pose, std::uint32_t width, std::uint32_t height);
  double row(double r, double c) const { return cy_ + cos_ * (r - cy_) - sin_ * (c - cx_) + dRow_; }
  double col(double r, double c) const { return cx_ + sin_ * (r - cy_) + cos_ * (c - cx_) + dCol_; }

 private:
  double cy_, cx_, cos_, sin_, dRow_, dCol_;
};

/// Measures `frame` against `reference` (same size); the reference itself gives the identity.
FramePose alignToReference(const CfaImage& reference, const CfaImage& frame);

/// How far, in pixels, `pose` moves any point of a `width` x `height` frame beyond the whole
/// translation (`pattern` rows and columns, in pixels): the largest corner distance.
double poseDeviation(const FramePose& pose, double patternRow, double patternCol,
                     std::uint32_t width, std::uint32_t height);

}  // namespace zelvatrin::openengine
