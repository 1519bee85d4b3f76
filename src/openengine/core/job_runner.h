#pragma once
// One output of the engine: decode the job's frames, merge them and stream the DNG.

#include <cstdint>
#include <string>

#include "openengine/core/job_context.h"
#include "openengine/merge/placement/job_plan.h"

namespace zelvatrin::openengine {

/// Merges the frames of `job` into the DNG at `writePath` (the staged file of the output
/// `outputPath`, which messages name); false after a failure (reported on stderr or through
/// the write-error callback) or a cancellation. Memory running out throws std::bad_alloc.
bool runJob(const JobContext& context, const MergeJob& job, const std::string& outputPath,
            const std::string& writePath);

/// About how many bytes `job` holds at its peak for frames of `width` × `height` pixels.
std::uint64_t jobMemoryEstimate(const MergeJob& job, std::uint32_t width, std::uint32_t height);

}  // namespace zelvatrin::openengine
