#pragma once
// Progress of one job as the caller sees it, and the caller's answer to it: a true return
// of the progress callback cancels the whole engine call for good.

#include <chrono>
#include <cstdint>

#include "engine_abi/engine_api.h"

namespace zelvatrin::openengine {

/// Reports a job's percent through the callback; all calls come from one thread.
class JobProgress {
 public:
  JobProgress(EngineProgressCallback callback, std::int32_t jobCount, std::int32_t job);

  /// Reports `percent` when it moved on, or when the last report is older than the poll
  /// interval (so a cancellation is seen even while the percent stands still). Returns
  /// true once cancellation was asked.
  bool report(std::int32_t percent);
  /// True once the callback asked to stop.
  bool cancelled() const { return cancelled_; }

 private:
  EngineProgressCallback callback_;
  std::int32_t jobCount_;
  std::int32_t job_;
  std::int32_t lastPercent_ = -1;
  std::chrono::steady_clock::time_point lastCall_{};
  bool cancelled_ = false;
};

/// How often the engine asks the caller at the latest while one job is running.
inline constexpr std::chrono::milliseconds kProgressPollInterval{100};

}  // namespace zelvatrin::openengine
