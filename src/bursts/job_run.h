#pragma once
// Runs one job of a plan, safe to start again at once or later on any machine sharing the
// folder: a burst merged for the same frames and options is left alone, what a killed run
// left is cleared, and the outcome is recorded beside zelvatrin's status file.

#include <atomic>
#include <string>
#include <vector>

#include "bursts/merge_result.h"
#include "bursts/plan_folder.h"

namespace zelvatrin::bursts {

struct JobSettings {
  std::string zelvatrinPath;
  std::vector<std::string> extraOptions;  // after the plan's own (e.g. --quiet for JSON)
};

struct JobRun {
  MergeResult result;
  bool alreadyMerged = false;  // nothing was run
};

/// Runs `job` of `plan`. When `interrupted` becomes true the merge is asked to stop.
JobRun runJob(const Plan& plan, const PlannedJob& job, const JobSettings& settings,
              const std::atomic<bool>& interrupted);

}  // namespace zelvatrin::bursts
