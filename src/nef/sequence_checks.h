#pragma once
// The checks on a set of frames that the merge engine would otherwise make only after
// reading every frame, where its refusal reads as a runtime failure: raw sizes beyond any
// camera, a file named twice, and, where the frames carry the camera's burst record, frames
// of several bursts, a shot given twice or a shot missing between the others.

#include <string>
#include <vector>

#include "nef/burst_facts.h"
#include "nef/frame_inspection.h"

namespace zelvatrin {

/// The problem text naming the frames whose declared raw image is larger than the engine
/// accepts (tiff::RawImageLimits); "" when there is none.
std::string oversizedFramesProblem(const std::vector<std::string>& inputPaths,
                                   const std::vector<NefFrameInfo>& frames);

/// The problem text when a file is named more than once, or when the frames' burst records
/// name more than one burst, one shot twice, or (every frame having a record) leave a shot
/// out between the first and the last; "" when none of these holds. Frames without a record
/// take part only in the first check, as the engine does not check them either.
std::string burstSequenceProblem(const std::vector<std::string>& inputPaths,
                                 const std::vector<NefFrameInfo>& frames,
                                 const std::vector<nef_metadata::BurstRecord>& bursts);

}  // namespace zelvatrin
