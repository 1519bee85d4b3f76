#pragma once
// The user's interrupts while a merge runs: signals and console control events ask the
// engine to stop through the merge's cancel flag (engine/merge_callbacks.h).

namespace zelvatrin {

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

}  // namespace zelvatrin
