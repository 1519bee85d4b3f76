#pragma once
// The checks on a set of frames that the merge engine would otherwise make only after
// reading every frame, where its refusal reads as a runtime failure: raw sizes beyond any
// camera, a file named twice, and, where the frames carry the camera's burst record, frames
// of several bursts, a shot given twice or a shot missing between the others.

#include <cstddef>
#include <string>
#include <vector>

#include "nef/frame_inspection.h"
#include "nef/preflight.h"
#include "nef_metadata/maker_note_records.h"

namespace zelvatrin {

/// Every inspected frame of a sequence, in input order.
struct SequenceFrames {
  const std::vector<std::string>& paths;
  std::vector<NefFrameInfo> frames;
  std::vector<nef_metadata::BurstRecord> bursts;

  /// The frame at `position` as a finding names it.
  FlaggedFrame flagged(std::size_t position, std::size_t repeats = 0) const;
};

/// The frames whose declared raw image is larger than the engine accepts
/// (tiff::RawImageLimits); problem None when there is none.
PreflightFinding oversizedFrames(const SequenceFrames& sequence);

/// A file named more than once, or burst records naming more than one burst, one shot
/// twice, or (every frame having a record) leaving a shot out between the first and the
/// last; problem None when none of these holds. Frames without a record take part only in
/// the first check, as the engine does not check them either.
PreflightFinding burstSequenceProblem(const SequenceFrames& sequence);

}  // namespace zelvatrin
