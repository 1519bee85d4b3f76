#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console.h"

namespace zelvatrin {

void setConsoleUtf8() {}  // POSIX terminals take the UTF-8 bytes as they are.

// There are no console control events here, so `onConsoleEvent` is never called. Besides
// the keyboard's SIGINT, a process manager's or plug-in's SIGTERM and a closed terminal's
// SIGHUP would otherwise end the process mid-write: all three cancel the run instead.
void armInterruptHandlers(void (*onInterrupt)(int signalNumber),
                          bool (*onConsoleEvent)(unsigned long eventType)) {
  (void)onConsoleEvent;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
    ::sigaction(signalNumber, &action, nullptr);
}

void writeStdoutAtOnce(std::string_view text) {
  std::fflush(stdout);  // keep earlier buffered output in front of this line
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace zelvatrin
