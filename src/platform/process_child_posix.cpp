#include <fcntl.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/process.h"

extern char** environ;

namespace zelvatrin {
namespace {

// The child's environment: ours, with the given variables replacing or adding entries.
std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& additions) {
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (additions.count(text.substr(0, text.find('='))) == 0) result.push_back(text);
  }
  for (const auto& [name, value] : additions) {
    std::string entry = name;
    entry += '=';
    entry += value;
    result.push_back(entry);
  }
  return result;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Both ends close on exec; the child's copies of the write ends become its 1 and 2.
struct OutputPipes {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  bool open(std::string& error) {
    if (::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0) return true;
    error = std::strerror(errno);
    closeAll();
    return false;
  }
  void closeWriteEnds() {
    for (int* end : {&out[1], &err[1]}) {
      if (*end >= 0) ::close(*end);
      *end = -1;
    }
  }
  void closeAll() {
    closeWriteEnds();
    for (int* end : {&out[0], &err[0]}) {
      if (*end >= 0) ::close(*end);
      *end = -1;
    }
  }
};

// Runs in the forked child: only async-signal-safe calls from here to exec.
[[noreturn]] void becomeChild(const char* directory, const OutputPipes* pipes, const char* program,
                              char* const* argv, char* const* envp, pid_t endWithParent) {
#if defined(__linux__)
  // SIGTERM lets zelvatrin cancel as it would for a process manager; a parent already gone
  // before the request took effect is caught by its changed id.
  if (endWithParent > 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != endWithParent) ::_exit(127);
  }
#else
  (void)endWithParent;
#endif
  if (directory != nullptr && ::chdir(directory) != 0) ::_exit(127);
  if (pipes != nullptr) {
    const int nullInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nullInput >= 0) ::dup2(nullInput, 0);
    ::dup2(pipes->out[1], 1);
    ::dup2(pipes->err[1], 2);
  }
  if (envp != nullptr) {
    ::execve(program, argv, envp);
  } else {
    ::execv(program, argv);
  }
  ::_exit(127);
}

}  // namespace

ChildProcess startChildProcess(const std::string& utf8Program,
                               const std::vector<std::string>& arguments,
                               const ChildStartOptions& options, std::string& error) {
  if (options.windowsArgumentText) {
    error = "a command line as written can only be given on Windows";
    return {};
  }
  // Checked here, as a failed exec in the child could only say so through its exit code.
  if (::access(utf8Program.c_str(), X_OK) != 0) {
    error = std::strerror(errno);
    return {};
  }
  // Everything the child needs is built before fork, which a threaded parent requires. A
  // relative program is found from this process's folder, as on Windows, even when the
  // child starts in another.
  std::error_code ignored;
  const std::string program = std::filesystem::absolute(utf8Program, ignored).string();
  std::vector<std::string> texts{utf8Program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = pointers(texts);
  std::vector<std::string> environment;
  std::vector<char*> envp;
  if (!options.environment.empty()) {
    environment = childEnvironment(options.environment);
    envp = pointers(environment);
  }
  OutputPipes pipes;
  if (options.captureOutput && !pipes.open(error)) return {};
  const char* directory =
      options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
  const pid_t parent = options.endWithParent ? ::getpid() : 0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    becomeChild(directory, options.captureOutput ? &pipes : nullptr, program.c_str(), argv.data(),
                envp.empty() ? nullptr : envp.data(), parent);
  }
  pipes.closeWriteEnds();
  if (pid < 0) {
    error = std::strerror(errno);
    pipes.closeAll();
    return {};
  }
  return {pid, pid, pipes.out[0], pipes.err[0]};
}

std::string readChildOutput(std::int64_t& pipe) {
  std::string text;
  if (pipe < 0) return text;
  const int fd = static_cast<int>(pipe);
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(fd);
  pipe = -1;
  return text;
}

void interruptChildProcess(const ChildProcess& child) { signalChildProcess(child, SIGINT); }

void signalChildProcess(const ChildProcess& child, int posixSignal) {
  if (child.handle > 0) ::kill(static_cast<pid_t>(child.handle), posixSignal);
}

void killChildProcess(const ChildProcess& child) { signalChildProcess(child, SIGKILL); }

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
