/*
 * Throttles progress reports and latches cancellation. A repeat of the last percent inside
 * kProgressPollInterval is dropped. Once the callback returns true, every later report returns
 * true without calling it again, and true always means the job should stop.
 */
#include "openengine/job_progress.h"

namespace zelvatrin::openengine {

JobProgress::JobProgress(EngineProgressCallback callback, std::int32_t jobCount, std::int32_t job)
    : callback_(callback), jobCount_(jobCount), job_(job) {}

bool JobProgress::report(std::int32_t percent) {
  if (cancelled_) return true;
  const auto now = std::chrono::steady_clock::now();
  if (percent == lastPercent_ && now - lastCall_ < kProgressPollInterval) return false;
  lastPercent_ = percent;
  lastCall_ = now;
  if (callback_ != nullptr && callback_(jobCount_, job_, percent)) cancelled_ = true;
  return cancelled_;
}

}  // namespace zelvatrin::openengine
