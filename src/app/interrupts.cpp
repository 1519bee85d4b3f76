#include "app/interrupts.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/merge_callbacks.h"
#include "platform/console.h"

namespace zelvatrin {
namespace {

// Console control events: Ctrl+C and Ctrl+Break only ask; closing the console, log-off
// and shut-down end the process as soon as the handler returns.
constexpr unsigned long kCtrlBreakEvent = 1;
constexpr unsigned long kCloseEvent = 2;
constexpr unsigned long kLogoffEvent = 5;
constexpr unsigned long kShutdownEvent = 6;
// Windows allows a closing console about five seconds before it ends the process anyway.
constexpr std::chrono::milliseconds kEndingGrace{4500};
constexpr std::chrono::milliseconds kEndingPoll{20};

// Handlers take no user pointer and may run after the run has returned: the phase is
// process-wide, one lock-free value.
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

}  // namespace

void onInterruptSignal(int /*signalNumber*/) { requestCancel(); }

bool onConsoleControl(unsigned long eventType) {
  const bool ending =
      eventType == kCloseEvent || eventType == kLogoffEvent || eventType == kShutdownEvent;
  if (eventType > kCtrlBreakEvent && !ending) return false;  // not ours
  requestCancel();
  if (ending) awaitRunFinished();
  return true;
}

void armInterruptHandling() {
  runPhase.store(kMerging);
  armInterruptHandlers(onInterruptSignal, onConsoleControl);
}

void announceRunFinished() { runPhase.store(kFinished); }

}  // namespace zelvatrin
