#include "openengine/merge/placement/job_plan.h"

#include "openengine/merge/placement/shift_pattern.h"

namespace zelvatrin::openengine {
namespace {

// Appends the four frames of the tour that starts at input `firstIndex`, placed relative
// to the shift of input `anchorIndex`. False when a shift is not a whole pixel.
bool addTour(std::size_t inputCount, std::size_t firstIndex, std::size_t anchorIndex,
             MergeJob& job) {
  const FrameShift anchor = frameShift(inputCount, anchorIndex);
  for (std::size_t i = firstIndex; i < firstIndex + 4; ++i) {
    const FrameShift shift = frameShift(inputCount, i);
    const std::int32_t dRowHalf = shift.dRowHalf - anchor.dRowHalf;
    const std::int32_t dColHalf = shift.dColHalf - anchor.dColHalf;
    if (dRowHalf % 2 != 0 || dColHalf % 2 != 0) return false;
    job.frames.push_back({i, dRowHalf / 2, dColHalf / 2, i});
  }
  return true;
}

bool isAllowed(std::size_t inputCount, std::size_t outputCount) {
  switch (inputCount) {
    case 4: return outputCount == 1;
    case 8: return outputCount == 1 || outputCount == 2;
    case 16: return outputCount == 1 || outputCount == 4;
    case 32: return outputCount == 1 || outputCount == 2 || outputCount == 4 || outputCount == 8;
    default: return false;
  }
}

}  // namespace

JobPlanResult planJobs(std::size_t inputCount, std::size_t outputCount) {
  JobPlanResult result;
  const auto mode =
      std::to_string(inputCount) + " frames into " + std::to_string(outputCount) + " output(s)";
  if (!isAllowed(inputCount, outputCount)) {
    result.error = "unsupported frame mode: " + mode;
    return result;
  }
  if (inputCount / outputCount >= 16) {
    // Every half-pixel phase in each output: consecutive runs of 16 or 32 frames.
    const std::size_t perJob = inputCount / outputCount;
    for (std::size_t j = 0; j < outputCount; ++j) {
      MergeJob job{{}, inputCount, true};
      for (std::size_t i = j * perJob; i < (j + 1) * perJob; ++i)
        job.frames.push_back({i, 0, 0, i});
      result.jobs.push_back(std::move(job));
    }
    result.ok = true;
    return result;
  }
  const std::size_t tours = inputCount / 4;
  const std::size_t toursPerJob = tours / outputCount;
  for (std::size_t j = 0; j < outputCount; ++j) {
    MergeJob job;
    job.burstShots = inputCount;
    // Tours of one job: consecutive ones for 4 and 8 inputs and for 4-frame outputs; for
    // 32 -> 4 the same half-pixel phase from both 16-frame sets.
    const std::size_t stride = (inputCount == 32 && toursPerJob == 2) ? 4 : 1;
    const std::size_t firstTour = stride == 4 ? j : j * toursPerJob;
    for (std::size_t t = 0; t < toursPerJob; ++t) {
      if (!addTour(inputCount, (firstTour + t * stride) * 4, firstTour * 4, job)) {
        result.error = "merging " + mode + " needs the half-pixel merge, which this engine lacks";
        result.jobs.clear();
        return result;
      }
    }
    result.jobs.push_back(std::move(job));
  }
  result.ok = true;
  return result;
}

}  // namespace zelvatrin::openengine
