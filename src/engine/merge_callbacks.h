#pragma once
// The engine's two callbacks and the user's interrupts, which share two flags with the
// merge run. The flags only ever go from false to true.

#include <cstdint>
#include <string>

namespace zelvatrin {

/// Progress report from the engine; returns true to ask it to stop.
bool engineProgressCallback(std::int32_t jobCount, std::int32_t currentJob, std::int32_t percent);

/// Write failure report from the engine; always returns true. The out-of-memory code
/// (kEngineOutOfMemoryCode) raises its own flag and leaves the console to the outcome.
bool engineWriteErrorCallback(std::int32_t errorCode);

/// Handler of SIGINT, SIGTERM and SIGHUP: raises the cancel flag and nothing else.
void onInterruptSignal(int signalNumber);

/// Console control handler: Ctrl+C, Ctrl+Break, closing the console, log-off and shut-down
/// cancel the merge. For the last three the system ends the process once the handler
/// returns, so while a merge runs the handler first waits (a few seconds at most) until
/// the run has cleaned up and written its status.
bool onConsoleControl(unsigned long eventType);

/// Installs onInterruptSignal and onConsoleControl until the process ends; from here on a
/// merge counts as running until announceRunFinished.
void armInterruptHandling();

/// The merge run has written its outcome: a console handler that waits for it may return.
void announceRunFinished();

bool cancelRequested();
bool writeErrorReported();
bool memoryShortageReported();

/// The console progress line: "\r[Job j/n] [####----] pp%".
std::string formatProgressLine(std::int32_t currentJob, std::int32_t jobCount,
                               std::int32_t percent);

}  // namespace zelvatrin
