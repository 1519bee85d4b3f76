#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "platform/console.h"

namespace zelvatrin {
namespace {

// The handler the console control trampoline forwards to; set once before installation.
std::atomic<bool (*)(unsigned long)> consoleEventHandler{nullptr};

BOOL WINAPI consoleControlTrampoline(DWORD eventType) {
  bool (*handler)(unsigned long) = consoleEventHandler.load();
  return handler != nullptr && handler(eventType) ? TRUE : FALSE;
}

}  // namespace

// Without this the console shows UTF-8 bytes through the legacy code page as mojibake.
void setConsoleUtf8() {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

void armInterruptHandlers(void (*onInterrupt)(int signalNumber),
                          bool (*onConsoleEvent)(unsigned long eventType)) {
  std::signal(SIGINT, onInterrupt);
  consoleEventHandler.store(onConsoleEvent);
  SetConsoleCtrlHandler(consoleControlTrampoline, TRUE);
}

void writeStdoutAtOnce(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace zelvatrin
