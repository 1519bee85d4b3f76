#pragma once
// What every job of one engine call shares: the request, the frames' source, the camera.

#include <cstddef>
#include <cstdint>

#include "openengine/core/engine_run.h"
#include "openengine/parallel/worker_pool.h"
#include "openengine/prm/camera_params.h"

namespace zelvatrin::openengine {

/// What one job needs to know about the whole call.
struct JobContext {
  const EngineRequest& request;
  const FrameSource& source;
  const CameraParams& camera;
  WorkerPool& pool;  // the call's threads, for every stage that works in parallel
  std::int32_t jobCount = 1;
  std::int32_t jobNumber = 1;      // counted from 1
  std::uint32_t frameRows = 0;     // raw rows of one frame, for the decode's share of progress
  std::uint32_t frameColumns = 0;  // raw columns of one frame, as the metadata says
};

/// The part of `span` percent that `rowsDecoded` rows over `frameCount` frames stand for.
std::int32_t decodePercent(std::int32_t span, std::uint64_t rowsDecoded, std::size_t frameCount,
                           const JobContext& context);

}  // namespace zelvatrin::openengine
