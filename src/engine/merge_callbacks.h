#pragma once
// The engine's two callbacks and the user's interrupts, which share two flags with the
// merge run. The flags only ever go from false to true.

#include <cstdint>
#include <string>

namespace zelvatrin {

/// Progress report from the engine; returns true to ask it to stop.
bool engineProgressCallback(std::int32_t jobCount, std::int32_t currentJob, std::int32_t percent);

/// Write failure report from the engine; always returns true.
bool engineWriteErrorCallback(std::int32_t errorCode);

/// SIGINT handler: raises the cancel flag and nothing else.
void onInterruptSignal(int signalNumber);

/// Console control handler: Ctrl+C, Ctrl+Break and closing the console cancel the merge.
bool onConsoleControl(unsigned long eventType);

/// Installs onInterruptSignal and onConsoleControl until the process ends.
void armInterruptHandling();

bool cancelRequested();
bool writeErrorReported();

/// The console progress line: "\r[Job j/n] [####----] pp%".
std::string formatProgressLine(std::int32_t currentJob, std::int32_t jobCount,
                               std::int32_t percent);

}  // namespace zelvatrin
