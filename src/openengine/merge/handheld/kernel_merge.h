#pragma once
// Merges aligned hand-held frames by kernel regression: every CFA sample of every frame is
// put where its frame's pose says it was taken, and each output pixel's R, G and B are
// Gaussian-weighted means of the nearby samples of that colour (a wider kernel fills in
// where samples are sparse; the narrow one stretched along the first frame's edges and
// narrowed across them); red and blue as differences from the merged green, which stay
// smooth across sharp detail. Each sample weighs by its frame's robustness where it lies
// (frame_robustness.h): where the scene moved, the merge falls back on the first frame
// instead of ghosting.

#include <array>
#include <cstdint>
#include <vector>

#include "openengine/merge/handheld/frame_alignment.h"
#include "openengine/merge/motion/motion_noise.h"
#include "openengine/raw/nef_frame.h"

namespace zelvatrin::openengine {

/// One frame of the merge, its pose against the first and its black level per CFA site.
struct HandheldFrame {
  const CfaImage* image = nullptr;
  FramePose pose;
  std::array<std::uint16_t, 4> black{};
};

/// An output pixel's narrow kernel: its inverse covariance (rows², rows x columns, columns²).
struct KernelShape {
  float yy = 0, xy = 0, xx = 0;
};

/// The merge of a burst's frames (the first is the reference) onto a grid of `scale`
/// output pixels per frame pixel, the size of the first frame times `scale`.
class KernelMerge {
 public:
  KernelMerge(std::vector<HandheldFrame> frames, std::uint32_t scale);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  /// Output rows [first, first + count) as interleaved black-subtracted RGB in the frames'
  /// units (count * width * 3 values); output pixel (y, x) is reference point (y, x) / scale.
  void rows(std::uint32_t first, std::uint32_t count, std::uint16_t* out) const;

 private:
  // Adds the samples landing near output rows [top, top + count) to `acc` (per pixel and
  // plane: narrow weight and sum, wide weight and sum): the greens as one plane, or red and
  // blue as two planes of differences from `greens`; `greens` and `shapes` hold the rows
  // from `greensTop`.
  void splat(std::int64_t top, std::uint32_t count, bool green, const float* greens,
             std::int64_t greensTop, const std::vector<KernelShape>& shapes,
             std::vector<float>& acc) const;
  // The narrow kernel of output rows [top, top + count), shaped by the first frame's edges.
  std::vector<KernelShape> kernelShapes(std::int64_t top, std::uint32_t count) const;

  std::vector<HandheldFrame> frames_;
  std::uint32_t scale_ = 1;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  NoiseModel noise_;  // the first frame's
};

/// The first frame alone demosaiced onto the same grid (bilinear between its pixels when
/// `scale` is 2): what a burst that cannot be aligned becomes.
void firstFrameRows(const HandheldFrame& first, std::uint32_t scale, std::uint32_t firstRow,
                    std::uint32_t count, std::uint16_t* out);

}  // namespace zelvatrin::openengine
