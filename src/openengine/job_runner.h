#pragma once
// One output of the engine: decode the job's frames, merge them and stream the DNG.

#include <cstdint>
#include <string>

#include "openengine/engine_run.h"
#include "openengine/merge/job_plan.h"
#include "openengine/prm/camera_params.h"

namespace zelvatrin::openengine {

/// What one job needs to know about the whole call.
struct JobContext {
  const EngineRequest& request;
  const FrameSource& source;
  const CameraParams& camera;
  std::int32_t jobCount = 1;
  std::int32_t jobNumber = 1;  // counted from 1
  std::uint32_t frameRows = 0;  // raw rows of one frame, for the decode's share of progress
};

/// The part of `span` percent that `rowsDecoded` rows over `frameCount` frames stand for.
std::int32_t decodePercent(std::int32_t span, std::uint64_t rowsDecoded, std::size_t frameCount,
                           const JobContext& context);

/// Merges the frames of `job` into the DNG at `writePath` (the staged file of the output
/// `outputPath`, which messages name); false after a failure (reported on stderr or through
/// the write-error callback) or a cancellation. Memory running out throws std::bad_alloc.
bool runJob(const JobContext& context, const MergeJob& job, const std::string& outputPath,
            const std::string& writePath);

/// About how many bytes `job` holds at its peak for frames of `width` × `height` pixels.
std::uint64_t jobMemoryEstimate(const MergeJob& job, std::uint32_t width, std::uint32_t height);

}  // namespace zelvatrin::openengine
