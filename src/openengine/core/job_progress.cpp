#include "openengine/core/job_progress.h"

#include <algorithm>

namespace zelvatrin::openengine {
namespace {
constexpr std::int32_t kMaxStep = 2;
}  // namespace

JobProgress::JobProgress(EngineProgressCallback callback, std::int32_t jobCount, std::int32_t job)
    : callback_(callback), jobCount_(jobCount), job_(job) {}

bool JobProgress::report(std::int32_t percent) {
  if (cancelled_) return true;
  const auto now = std::chrono::steady_clock::now();
  if (percent == lastPercent_ && now - lastCall_ < kProgressPollInterval) return false;
  // The caller hears of every 2 % of the work even when a phase leaps further between
  // two polls; each step is also a chance to cancel.
  std::int32_t next = lastPercent_ < 0 ? percent : std::min(percent, lastPercent_ + kMaxStep);
  for (;;) {
    lastPercent_ = next;
    lastCall_ = now;
    if (callback_ != nullptr && callback_(jobCount_, job_, next)) cancelled_ = true;
    if (cancelled_ || next >= percent) return cancelled_;
    next = std::min(percent, next + kMaxStep);
  }
}

}  // namespace zelvatrin::openengine
