#include "engine/merge_callbacks.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "engine_abi/engine_api.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "report/progress_file.h"

namespace zelvatrin {
namespace {

// Set from signal handlers and engine threads without locks: each flag is one lock-free
// store from false to true, read by the merge run after the engine has returned. A signal
// may come at any time of the process, so the flags live as long as it does.
std::atomic<bool> cancelFlag{false};
std::atomic<bool> writeErrorFlag{false};
std::atomic<bool> memoryFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

const MergeCallbackSettings kOutsideAMerge{true, "", ""};
std::atomic<const MergeCallbackSettings*> currentSettings{&kOutsideAMerge};

constexpr int kBarCells = 28;

bool cancelFileAppeared(const MergeCallbackSettings& settings) {
  return !settings.cancelFile.empty() && pathExists(pathFromUtf8(settings.cancelFile));
}

bool stopEngine(const MergeCallbackSettings& settings) {
  if (!settings.quiet) {
    std::fputs("\n[WARN] Cancellation requested, aborting cleanly...\n", stderr);
    std::fflush(stderr);
  }
  return true;
}

}  // namespace

MergeCallbackScope::MergeCallbackScope(const MergeCallbackSettings& settings) {
  currentSettings.store(&settings);
}

MergeCallbackScope::~MergeCallbackScope() { currentSettings.store(&kOutsideAMerge); }

std::string formatProgressLine(std::int32_t currentJob, std::int32_t jobCount,
                               std::int32_t percent) {
  const int filled = percent * kBarCells / 100;
  std::string line =
      "\r[Job " + std::to_string(currentJob) + "/" + std::to_string(jobCount) + "] [";
  for (int cell = 0; cell < kBarCells; ++cell) line += cell < filled ? '#' : '-';
  const std::string shown = std::to_string(percent);
  line += "] " + std::string(shown.size() < 3 ? 3 - shown.size() : 0, ' ') + shown + "%";
  return line;
}

bool engineProgressCallback(std::int32_t jobCount, std::int32_t currentJob, std::int32_t percent) {
  const MergeCallbackSettings& settings = *currentSettings.load();
  if (cancelFlag.load()) return stopEngine(settings);
  if (cancelFileAppeared(settings)) {
    cancelFlag.store(true);
    return stopEngine(settings);
  }
  const std::int32_t jobs = std::max(jobCount, 1);
  const std::int32_t job = std::max(std::min(currentJob, jobs), 1);
  const std::int32_t jobPercent = std::clamp(percent, 0, 100);
  // Every job is an equal share of the whole merge.
  const std::int64_t overall = (static_cast<std::int64_t>(job) * 100 - 100 + jobPercent) / jobs;
  writeProgressRecord(settings.progressFile,
                      static_cast<std::int32_t>(std::clamp<std::int64_t>(overall, 0, 100)), job,
                      jobs);
  if (!settings.quiet) writeStdoutAtOnce(formatProgressLine(job, jobs, jobPercent));
  return false;
}

bool engineWriteErrorCallback(std::int32_t errorCode) {
  // Memory running out is no fault of the disk: the outcome says what it was.
  if (errorCode == kEngineOutOfMemoryCode) {
    memoryFlag.store(true);
    return true;
  }
  writeErrorFlag.store(true);
  const std::string line =
      "\n[ERROR] PixelShiftCombine failed to write output .NEFX file (error_code=" +
      std::to_string(errorCode) + "). Check target directory permissions and free disk space.\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  return true;
}

void requestCancel() { cancelFlag.store(true); }

bool cancelRequested() { return cancelFlag.load(); }
bool writeErrorReported() { return writeErrorFlag.load(); }
bool memoryShortageReported() { return memoryFlag.load(); }

}  // namespace zelvatrin
