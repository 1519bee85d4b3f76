#pragma once
// One whole-pixel output (4 or 8 frames, or a whole-pixel part of a larger burst): every
// frame is decoded at once, placed by its measured shift, merged and streamed to the DNG.

#include <string>

#include "openengine/core/job_context.h"
#include "openengine/merge/placement/job_plan.h"

namespace zelvatrin::openengine {

/// Merges the whole-pixel `job` into the DNG at `writePath` (the staged file of
/// `outputPath`, which messages name); false after a failure (reported on stderr or
/// through the write-error callback) or a cancellation.
bool runWholeJob(const JobContext& context, const MergeJob& job, const std::string& outputPath,
                 const std::string& writePath);

}  // namespace zelvatrin::openengine
