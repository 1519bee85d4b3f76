#include "engine/merge_callbacks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/engine_api.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "report/progress_file.h"
#include "report/run_settings.h"

namespace zelvatrin {
namespace {

// Set from signal handlers and engine threads without locks: each flag is one lock-free
// store from false to true, read by the merge run after the engine has returned.
std::atomic<bool> cancelFlag{false};
std::atomic<bool> writeErrorFlag{false};
std::atomic<bool> memoryFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kBarCells = 28;

// Console control events: Ctrl+C and Ctrl+Break only ask; closing the console, log-off
// and shut-down end the process as soon as the handler returns.
constexpr unsigned long kCtrlBreakEvent = 1;
constexpr unsigned long kCloseEvent = 2;
constexpr unsigned long kLogoffEvent = 5;
constexpr unsigned long kShutdownEvent = 6;
// Windows allows a closing console about five seconds before it ends the process anyway.
constexpr std::chrono::milliseconds kEndingGrace{4500};
constexpr std::chrono::milliseconds kEndingPoll{20};

enum RunPhase : int { kNotArmed, kMerging, kFinished };
std::atomic<int> runPhase{kNotArmed};

// Holds the ending process until the merge run has removed its partial outputs and written
// its status, or the grace time is over.
void awaitRunFinished() {
  const auto deadline = std::chrono::steady_clock::now() + kEndingGrace;
  while (runPhase.load() == kMerging && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kEndingPoll);
  }
}

bool cancelFileAppeared() {
  const std::string& cancelFile = runSettings().cancelFilePath;
  return !cancelFile.empty() && pathExists(pathFromUtf8(cancelFile));
}

bool stopEngine() {
  if (!runSettings().quietMode) {
    std::fputs("\n[WARN] Cancellation requested, aborting cleanly...\n", stderr);
    std::fflush(stderr);
  }
  return true;
}

}  // namespace

std::string formatProgressLine(std::int32_t currentJob, std::int32_t jobCount,
                               std::int32_t percent) {
  const int filled = percent * kBarCells / 100;
  std::string line = "\r[Job " + std::to_string(currentJob) + "/" + std::to_string(jobCount) +
                     "] [";
  for (int cell = 0; cell < kBarCells; ++cell) line += cell < filled ? '#' : '-';
  const std::string shown = std::to_string(percent);
  line += "] " + std::string(shown.size() < 3 ? 3 - shown.size() : 0, ' ') + shown + "%";
  return line;
}

bool engineProgressCallback(std::int32_t jobCount, std::int32_t currentJob, std::int32_t percent) {
  if (cancelFlag.load()) return stopEngine();
  if (cancelFileAppeared()) {
    cancelFlag.store(true);
    return stopEngine();
  }
  const std::int32_t jobs = std::max(jobCount, 1);
  const std::int32_t job = std::max(std::min(currentJob, jobs), 1);
  const std::int32_t jobPercent = std::clamp(percent, 0, 100);
  // Every job is an equal share of the whole merge.
  const std::int64_t overall =
      (static_cast<std::int64_t>(job) * 100 - 100 + jobPercent) / jobs;
  writeProgressRecord(static_cast<std::int32_t>(std::clamp<std::int64_t>(overall, 0, 100)), job,
                      jobs);
  if (!runSettings().quietMode) writeStdoutAtOnce(formatProgressLine(job, jobs, jobPercent));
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

void onInterruptSignal(int /*signalNumber*/) { cancelFlag.store(true); }

bool onConsoleControl(unsigned long eventType) {
  const bool ending =
      eventType == kCloseEvent || eventType == kLogoffEvent || eventType == kShutdownEvent;
  if (eventType > kCtrlBreakEvent && !ending) return false;  // not ours
  cancelFlag.store(true);
  if (ending) awaitRunFinished();
  return true;
}

void armInterruptHandling() {
  runPhase.store(kMerging);
  armInterruptHandlers(onInterruptSignal, onConsoleControl);
}

void announceRunFinished() { runPhase.store(kFinished); }

bool cancelRequested() { return cancelFlag.load(); }
bool writeErrorReported() { return writeErrorFlag.load(); }
bool memoryShortageReported() { return memoryFlag.load(); }

}  // namespace zelvatrin
