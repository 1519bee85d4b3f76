#pragma once
// Console set-up and the user's ways to interrupt a run.

#include <string_view>

namespace zelvatrin {

/// Switches the console's output and input code pages to UTF-8 (no-op on POSIX).
void setConsoleUtf8();

/// Installs `onInterrupt` for SIGINT (the runtime's `signal`; on POSIX also for SIGTERM and
/// SIGHUP, with `sigaction`), then, on Windows, a console
/// control handler that forwards the event type to `onConsoleEvent`; the platform is told
/// the event was handled when `onConsoleEvent` returns true. Both stay until the process ends.
void armInterruptHandlers(void (*onInterrupt)(int signalNumber),
                          bool (*onConsoleEvent)(unsigned long eventType));

/// Writes `text` to standard output in one write and flushes it.
void writeStdoutAtOnce(std::string_view text);

}  // namespace zelvatrin
