#pragma once
// Runs zelvatrin once per complete burst, one after another, and collects what each run
// came to from its exit code and status file.

#include <atomic>
#include <string>
#include <vector>

#include "bursts/burst_grouping.h"
#include "bursts/merge_result.h"

namespace zelvatrin::bursts {

struct MergeSettings {
  std::string zelvatrinPath;  // UTF-8 path of the program to run
  std::string outputFolder;   // where the merged outputs go
  std::string extension = "nefx";
  std::string workFolder;                // input lists, status and cancel files
  std::vector<std::string> passThrough;  // zelvatrin options for every run
  bool progressToStderr = false;         // keeps stdout for JSON
  bool quiet = false;                    // no per-burst progress lines
};

/// What one finished zelvatrin run came to, from its exit code and the status file text
/// (empty when the file was not written).
MergeResult interpretRun(int exitCode, const std::string& statusText);

/// Merges each complete burst (stems[i] not empty) into "<outputFolder>/<stem>.<ext>".
/// When `interrupted` becomes true, the current run is asked to stop through its cancel
/// file and no further burst is started. The results run parallel to `survey.bursts`.
std::vector<MergeResult> mergeCompleteBursts(const BurstSurvey& survey,
                                             const std::vector<std::string>& stems,
                                             const MergeSettings& settings,
                                             const std::atomic<bool>& interrupted);

}  // namespace zelvatrin::bursts
