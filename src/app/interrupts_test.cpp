#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/interrupts.h"
#include "engine/merge_callbacks.h"

namespace zelvatrin {
namespace {

// The cancel flag never goes back to false: every test that raises it belongs to this last
// suite, which gtest runs after the others when the whole binary runs in one process.
TEST(Cancellation, ConsoleControlCancelsOnInterruptsCloseLogoffAndShutdown) {
  const unsigned long ignored[] = {3, 4, 7};  // not console control events that stop a run
  for (auto event : ignored) EXPECT_FALSE(onConsoleControl(event));
  EXPECT_FALSE(cancelRequested());
  const unsigned long cancelling[] = {0, 1, 2, 5, 6};  // no merge running: none of them waits
  for (auto event : cancelling) EXPECT_TRUE(onConsoleControl(event));
  EXPECT_TRUE(cancelRequested());
}

// The system ends the process when the close handler returns, so it must hold until the
// merge run has cleaned up and written its status.
TEST(Cancellation, ConsoleCloseWaitsUntilTheRunHasFinished) {
  armInterruptHandling();
  std::atomic<bool> returned{false};
  std::thread handler([&] {
    onConsoleControl(2);
    returned.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(returned.load());
  announceRunFinished();
  handler.join();
  EXPECT_TRUE(returned.load());
  EXPECT_TRUE(cancelRequested());
}

TEST(Cancellation, InterruptSignalRaisesTheCancelFlag) {
  onInterruptSignal(2);
  EXPECT_TRUE(cancelRequested());
}

}  // namespace
}  // namespace zelvatrin
