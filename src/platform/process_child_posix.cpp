#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/process.h"

namespace zelvatrin {

ChildProcess startChildProcess(const std::string& utf8Program,
                               const std::vector<std::string>& arguments, std::string& error) {
  // Checked here, as a failed exec in the child could only say so through its exit code.
  if (::access(utf8Program.c_str(), X_OK) != 0) {
    error = std::strerror(errno);
    return {};
  }
  std::vector<std::string> texts{utf8Program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) {
    error = std::strerror(errno);
    return {};
  }
  return {pid};
}

std::optional<int> waitChildProcess(ChildProcess& child, int milliseconds) {
  if (child.handle <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(static_cast<pid_t>(child.handle), &status, WNOHANG);
    if (ended < 0 && errno == EINTR) continue;
    if (ended != 0) {
      child.handle = -1;
      if (ended < 0) return -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace zelvatrin
