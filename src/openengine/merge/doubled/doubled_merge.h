#pragma once
// The 16- and 32-shot merge at twice the width and height. Output pixels sit on the grid of
// half sensor pixels ("cells"); a frame shifted by (dRow, dCol) half pixels puts its pixel
// (r, c) on cell (2r + dRow, 2c + dCol), so every output pixel gets its R, G and B from real
// samples taken at its own position, without demosaicing. Frames arrive one by one and
// their raw samples are summed into the output buffer itself (a 14-bit sample times four
// still fits 16 bits), which keeps memory at the output image; a final pass crops to the
// cells every frame covers and turns the sums into black-subtracted values.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "openengine/merge/placement/shift_pattern.h"
#include "openengine/merge/whole/pixel_shift_merge.h"
#include "openengine/parallel/worker_pool.h"
#include "openengine/raw/nef_frame.h"

namespace zelvatrin::openengine {

class DoubledMotion;

/// Cells kept around the reference frame for frames shifted away from it.
inline constexpr std::int32_t kDoubledMarginCells = 8;

/// The merged image once finished.
struct DoubledImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  FrameShift origin;        // cell of output pixel (0, 0) relative to the pattern's origin
  std::uint32_t scale = 1;  // stored value = mean sample above black times scale
  std::array<double, 3> factor{1.0, 1.0, 1.0};  // ... and times this per channel
  std::uint32_t firstCellRow = 0;               // the sum buffer's cell of pixel (0, 0)
  std::uint32_t firstCellCol = 0;
  std::vector<std::uint16_t> rgb;  // width * height * 3 (shares the accumulation buffer)
};

/// Sums frames on the cell grid, then finishes them into a DoubledImage.
class DoubledAccumulator {
 public:
  /// Sets up the sums for frames of `width` × `height` pixels; false when memory is short.
  bool start(std::uint32_t width, std::uint32_t height);

  /// Adds a frame at `shift` (cells, relative to the reference) with its black level per
  /// CFA site and its fixed-point gain per channel (pixel_shift_merge.h), which scales the
  /// samples above black (kept within `bitsPerSample`); false when the shift lies outside
  /// the margin or the size differs. With `motion`, each sample is first compared with the
  /// same colour's samples that earlier frames put on its cell. With `pool`, shares of the
  /// rows go to its free workers (each frame row fills cells of its own).
  bool add(const CfaImage& frame, FrameShift shift, const std::array<std::uint16_t, 4>& black,
           const std::array<std::int32_t, 3>& gain = {kUnitGain, kUnitGain, kUnitGain},
           std::uint32_t bitsPerSample = 14, DoubledMotion* motion = nullptr,
           WorkerPool* pool = nullptr);

  /// Crops and converts, each channel's values times `factor` (exact arithmetic when every
  /// factor is 1); `referencePosition` places the reference in the pattern, and `pool`
  /// shares the conversion. "" on success, else why the frames cannot merge.
  std::string finish(FrameShift referencePosition, std::uint32_t bitsPerSample, WorkerPool& pool,
                     const std::array<double, 3>& factor = {1.0, 1.0, 1.0});

  /// The finished image (valid after finish succeeded).
  DoubledImage& image() { return image_; }

 private:
  struct Contribution {
    FrameShift shift;
    std::array<std::uint16_t, 4> black;
  };
  // Per CFA site of a frame being added: how many earlier frames put the same colour on
  // its cells, and their blacks' sum.
  struct Priors {
    std::array<std::uint32_t, 4> count{};
    std::array<std::int64_t, 4> black{};
  };
  Priors priorsAt(FrameShift shift) const;
  void measureMissingNoise(const CfaImage& frame, FrameShift shift,
                           const std::array<std::uint16_t, 4>& black,
                           const std::array<std::int32_t, 3>& gain, std::uint32_t bitsPerSample,
                           const Priors& priors, DoubledMotion& motion);
  void addCompared(const CfaImage& frame, FrameShift shift,
                   const std::array<std::uint16_t, 4>& black,
                   const std::array<std::int32_t, 3>& gain, std::uint32_t bitsPerSample,
                   const Priors& priors, DoubledMotion& motion, WorkerPool* pool);
  std::string checkCoverage(std::uint32_t bitsPerSample);
  void addScaled(const CfaImage& frame, FrameShift shift, const std::array<std::uint16_t, 4>& black,
                 const std::array<std::int32_t, 3>& gain, std::uint32_t bitsPerSample,
                 WorkerPool* pool);
  // The buffer cell that frame row `row`'s first sample lands in.
  std::uint16_t* firstCellOf(std::uint32_t row, FrameShift shift);
  void convertRows(std::uint32_t first, std::uint32_t last, std::uint32_t top, std::uint32_t left);

  std::uint32_t frameWidth_ = 0, frameHeight_ = 0;
  std::uint32_t bufferWidth_ = 0, bufferHeight_ = 0;
  std::vector<Contribution> added_;
  // Per output-cell class (row mod 4, column mod 4 in buffer cells) and channel.
  std::array<std::array<std::uint32_t, 3>, 16> count_{};
  std::array<std::array<std::int64_t, 3>, 16> blackSum_{};
  std::array<double, 3> factor_{1.0, 1.0, 1.0};
  DoubledImage image_;
};

}  // namespace zelvatrin::openengine
