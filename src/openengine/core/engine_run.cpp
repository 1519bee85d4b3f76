#include "openengine/core/engine_run.h"

#include <cstdint>
#include <exception>
#include <new>

#include "openengine/common/engine_log.h"
#include "openengine/common/stage_times.h"
#include "openengine/core/job_progress.h"
#include "openengine/core/job_runner.h"
#include "openengine/dng/file_sink.h"
#include "openengine/merge/placement/burst_check.h"
#include "openengine/merge/placement/job_plan.h"
#include "openengine/parallel/worker_pool.h"
#include "platform/fs.h"

namespace zelvatrin::openengine {
namespace {

// Reads every frame's metadata, so that a wrong burst is refused before any decoding. The
// caller hears of it as the start of the first job and can cancel between frames.
bool readAllMetadata(const FrameSource& source, const std::vector<std::string>& paths,
                     std::vector<NefFrame>& frames, JobProgress& progress) {
  frames.assign(paths.size(), NefFrame{});
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (progress.report(0)) return false;
    const auto result = source.readMetadata(paths[i], frames[i]);
    if (!result.ok) return logError(result.error);
  }
  return true;
}

bool checkFrames(const std::vector<std::string>& paths, const std::vector<NefFrame>& frames) {
  std::vector<BurstEntry> burst;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& f = frames[i];
    if (f.model != frames.front().model)
      return logError("frames " + displayFileName(paths.front()) + " and " +
                      displayFileName(paths[i]) + " come from different cameras");
    if (f.bitsPerSample < 8 || f.bitsPerSample > 16)
      return logError(displayFileName(paths[i]) + ": unsupported sample depth of " +
                      std::to_string(f.bitsPerSample) + " bits");
    burst.push_back({paths[i], f.burst});
  }
  if (auto error = checkSameImageKind(paths, frames); !error.empty()) return logError(error);
  const auto error = checkBurst(burst);
  return error.empty() || logError(error);
}

// The input positions in shot order: by the burst records when every frame has one and
// the shot numbers are 1..N each once, else as given. Jobs take consecutive shots, so
// frames given shuffled still merge into the same outputs.
std::vector<std::size_t> shotOrder(const std::vector<NefFrame>& frames) {
  std::vector<std::size_t> order(frames.size(), SIZE_MAX);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& burst = frames[i].burst;
    const std::size_t shot = burst.shotNumber;
    if (!burst.present || shot < 1 || shot > frames.size() || order[shot - 1] != SIZE_MAX) {
      for (std::size_t k = 0; k < frames.size(); ++k) order[k] = k;
      return order;
    }
    order[shot - 1] = i;
  }
  return order;
}

const CameraParams& cameraFor(const CameraTable& table, const std::string& model) {
  if (const auto* camera = findCamera(table, model)) return *camera;
  const auto& fallback = table.cameras[table.fallbackIndex];
  logWarning("camera \"" + model + "\" is not in the parameter file; using the colour data of " +
             fallback.model);
  return fallback;
}

std::string megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

// What a job's workers or the job itself threw ends the call with one line naming the
// output, and for memory how much the job needs; the staged files are then removed.
bool runJobReportingExceptions(const JobContext& context, const MergeJob& job,
                               const std::string& outputPath, const std::string& writePath,
                               const NefFrame& first) {
  const std::string which = "output " + std::to_string(context.jobNumber) + " of " +
                            std::to_string(context.jobCount) + " (" + displayFileName(outputPath) +
                            ")";
  try {
    return runJob(context, job, outputPath, writePath);
  } catch (const std::bad_alloc&) {
    // The host hears of it as such, so the photographer is not told the frames are at fault.
    if (context.request.writeError != nullptr) context.request.writeError(kEngineOutOfMemoryCode);
    return logError(which + ": not enough memory; merging it needs about " +
                    megabytes(jobMemoryEstimate(job, first.cfa.width, first.cfa.height)));
  } catch (const std::exception& e) {
    return logError(which + ": " + e.what());
  }
}

}  // namespace

bool runEngine(const EngineRequest& request) {
  const auto table = loadCameraTable(request.parameterFilePath);
  if (!table.ok) return logError(table.error);
  const auto plan = planJobs(request.inputPaths.size(), request.outputPaths.size());
  if (!plan.ok) return logError(plan.error);
  const FrameSource& source = request.frames != nullptr ? *request.frames : nefFrameSource();

  const auto jobCount = static_cast<std::int32_t>(plan.jobs.size());
  std::vector<NefFrame> metadata;
  JobProgress preparation(request.progress, jobCount, 1);
  StageTimer checking("metadata");
  if (!readAllMetadata(source, request.inputPaths, metadata, preparation)) return false;
  if (!checkFrames(request.inputPaths, metadata)) return false;
  checking.stop();
  const CameraParams& camera = cameraFor(table.table, metadata.front().model);
  const auto order = shotOrder(metadata);
  auto jobs = plan.jobs;
  for (auto& job : jobs)
    for (auto& frame : job.frames) frame.inputIndex = order[frame.inputIndex];

  OutputStaging staging(request.outputPaths);
  // One set of threads for the whole call: decoders, encoders and the merge's passes.
  WorkerPool pool(request.threadCount);
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    const JobContext context{request,
                             source,
                             camera,
                             pool,
                             jobCount,
                             static_cast<std::int32_t>(j + 1),
                             metadata.front().cfa.height,
                             metadata.front().cfa.width};
    const StageOutput output("output " + std::to_string(j + 1) + " of " +
                             std::to_string(jobs.size()));
    if (!runJobReportingExceptions(context, jobs[j], request.outputPaths[j],
                                   staging.temporaryPath(j), metadata.front()))
      return false;
  }
  int errorCode = 0;
  StageTimer renames("renames");
  if (staging.commit(errorCode)) return true;
  if (request.writeError != nullptr) request.writeError(errorCode);
  return false;
}

}  // namespace zelvatrin::openengine
