#pragma once
// Combines whole-pixel-shifted CFA frames into RGB without demosaicing: every output pixel
// takes each colour from the frames whose filter of that colour lay over the same scene
// point, black level subtracted and averaged.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "openengine/raw/nef_frame.h"

namespace zelvatrin::openengine {

/// The fixed-point unit of a frame's gain: kUnitGain means "as recorded".
inline constexpr std::int32_t kUnitGain = 1 << 14;

/// One frame of a merge with its whole-pixel shift relative to the job (shift_pattern.h
/// convention), the black level per CFA site (R, G1, G2, B) in the frame's units and the
/// gain per channel (R, G, B) that evens out its light level (frame_gains.h).
struct PlacedFrame {
  const CfaImage* image = nullptr;
  std::int32_t dRow = 0;
  std::int32_t dCol = 0;
  std::array<std::uint16_t, 4> black{};
  std::array<std::int32_t, 3> gain{kUnitGain, kUnitGain, kUnitGain};
};

/// Output size and where its first pixel lies in the scene.
struct MergeGeometry {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t originRow = 0;  // scene row of output row 0
  std::int32_t originCol = 0;
};

/// A prepared merge, or the reason it cannot be done.
struct MergePlanResult {
  bool ok = false;
  std::string error;
  MergeGeometry geometry;
  std::array<std::uint32_t, 3> samplesPerChannel{};  // R, G, B samples averaged per pixel
};

/// Checks that the frames share one size, cover every colour equally at every scene point,
/// and computes the output geometry (the border some frame does not cover is dropped).
MergePlanResult planMerge(const std::vector<PlacedFrame>& frames);

/// Writes output rows [firstRow, firstRow + rowCount) as interleaved RGB into `out`
/// (rowCount * width * 3 values): each value is the rounded mean of its channel's
/// black-subtracted samples times their frames' gains, in the frames' own units. Fractions of a
/// unit lie far below the noise (the rounding costs no measurable PSNR), while keeping them would
/// spend always-noisy low bits that lossless compression cannot remove.
void mergeRows(const std::vector<PlacedFrame>& frames, const MergePlanResult& plan,
               std::uint32_t firstRow, std::uint32_t rowCount, std::uint16_t* out);

}  // namespace zelvatrin::openengine
