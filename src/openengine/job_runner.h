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
};

/// Writes `outputPath` from the frames of `job`; false after a failure (reported on
/// stderr or through the write-error callback) or a cancellation.
bool runJob(const JobContext& context, const MergeJob& job, const std::string& outputPath);

}  // namespace zelvatrin::openengine
