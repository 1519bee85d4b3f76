#pragma once
// Light that changes between the frames of a 16- or 32-shot burst leaves a colour maze
// and stripes in the doubled merge just as in a 4-shot one. The frames arrive one by one
// and are summed at once, so each frame's light level is measured as it arrives against
// the first frame to arrive (the job sums frames in a fixed order, job frame 0 first, so
// every run measures against the same frame), and applied as the frame is summed. That
// frame is kept until the sums are done: a small one whole, a large one only its middle
// (half its width and height, still millions of samples for a global light level), so
// that with the two frames the stream holds the merge stays within three frames beside
// the output. Whichever frame arrived first, the result is brought to the job's first
// frame's level when all are in. Bands of light along the rows are evened out the same
// way, frame by frame as they arrive, before the frame's light level is measured.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "openengine/merge/light/frame_gains.h"
#include "openengine/merge/placement/shift_pattern.h"
#include "openengine/merge/whole/pixel_shift_merge.h"
#include "openengine/raw/nef_frame.h"

namespace zelvatrin::openengine {

class DoubledGains {
 public:
  /// For a job of `frames` frames.
  explicit DoubledGains(std::size_t frames);

  /// Keeps the first frame to arrive (job frame `index`, already summed) as the reference,
  /// taking its samples (a large frame's middle only); samples at or above `clipLevel`
  /// (raw white) are not compared.
  void keepReference(std::size_t index, CfaImage&& image, const std::array<std::uint16_t, 4>& black,
                     std::uint32_t clipLevel);

  /// The fixed-point gains (kUnitGain = as recorded) for summing job frame `index`, which
  /// lies `shift` half pixels from the reference; unit gains when the frame's light is
  /// within the tolerance of the reference's, or for the reference itself. Bands of light
  /// along the rows that stand out against the reference's are evened out in `image`
  /// first (row_gains.h).
  std::array<std::int32_t, 3> measure(std::size_t index, CfaImage& image, FrameShift shift,
                                      const std::array<std::uint16_t, 4>& black);

  /// Drops the kept reference.
  void release() { reference_ = {}, rowStrip_ = {}; }

  /// The gains applied, relative to the job's first frame (frame order of the job).
  FrameGains relativeToFirst() const;

  /// Per channel, the factor that brings the sums to the job's first frame's light level
  /// (1 when that frame was summed as recorded).
  std::array<double, 3> outputFactor() const;

  /// Per job frame, the spread of the row gains it was evened out by (0: rows untouched).
  const std::vector<double>& rowSpreads() const { return rowSpreads_; }

 private:
  // The reference frame, or its strip, that bands along the rows are measured against.
  PlacedFrame rowReference() const;

  std::uint32_t clipLevel_ = 0;
  CfaImage reference_;
  std::int32_t referenceTop_ = 0, referenceLeft_ = 0;       // where the kept part lies in its frame
  std::uint32_t referenceWidth_ = 0, referenceHeight_ = 0;  // the frame's size
  std::size_t referenceIndex_ = 0;
  std::array<std::uint16_t, 4> referenceBlack_{};
  // Of a frame kept only in its middle, a full-height strip down its centre: bands along
  // the rows are measured over every row.
  CfaImage rowStrip_;
  std::int32_t rowStripLeft_ = 0;
  // The period (rows) of the bands a frame a whole number of pixels off the reference
  // showed; 0: none yet. Frames half a pixel off are read between the reference's samples,
  // where detail can pass for a slow change of light: they are evened out only at the
  // period the burst's light has already shown, and left alone while it has shown none.
  double bandsPeriod_ = 0;
  std::vector<std::array<std::int32_t, 3>> applied_;
  std::vector<double> rowSpreads_;
  // The burst's noise model, once a frame sharing samples with the reference measured it:
  // frames a pixel from the reference share none.
  std::optional<NoiseModel> noise_;
};

}  // namespace zelvatrin::openengine
