#pragma once
// How a burst and its outputs divide into merge jobs: which frames go into each output
// and where each of them lies relative to the job's first frame.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelvatrin::openengine {

/// One frame of a job: its index in the input list and whole-pixel shift in the job.
struct JobFrame {
  std::size_t inputIndex = 0;
  std::int32_t dRow = 0;
  std::int32_t dCol = 0;
  std::size_t shot = 0;  // 0-based position in the burst, which fixes its pattern position
};

/// The frames of one output.
struct MergeJob {
  std::vector<JobFrame> frames;
  std::size_t burstShots = 0;  // frames in the whole burst (4, 8, 16 or 32)
  bool doubled = false;        // half-pixel phases: twice the width and height (16/32 shots)
};

/// The jobs for `inputCount` frames into `outputCount` outputs, or an error line.
struct JobPlanResult {
  bool ok = false;
  std::string error;
  std::vector<MergeJob> jobs;
};

/// Plans the jobs: 4 -> 1; 8 -> 1 (both tours) or 2 tours; 16 -> 4 tours; 32 -> 8 tours
/// or 4 pairs of tours (tour k with tour k + 4, two rows lower). Merges over the half-pixel
/// phases (16 -> 1, 32 -> 1 or 2) are doubled jobs of consecutive frames.
JobPlanResult planJobs(std::size_t inputCount, std::size_t outputCount);

}  // namespace zelvatrin::openengine
