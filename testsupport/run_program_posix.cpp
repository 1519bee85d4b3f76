/*
 * Starts the child with fork and execve, with its standard output and standard error on two pipes
 * and its standard input on /dev/null; two background threads read the pipes until end of file.
 * startProgram builds argv, the environment and the folder name before forking, so the child only
 * changes folder, moves descriptors and execs; a failed chdir or exec ends it with code 127.
 * RunningProgram owns a heap State that the reader threads also use. wait() reaps the child, joins
 * both readers and moves their text out, and the destructor sends SIGKILL first when wait() was
 * never called.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "testsupport/run_program.h"

extern char** environ;

namespace zelvatrin::testing {

struct RunningProgram::State {
  pid_t pid = -1;
  bool waited = false;
  std::string stdoutText;
  std::string stderrText;
  std::thread stdoutReader;
  std::thread stderrReader;
};

namespace {

// Reads until end of file or a read error, retrying only reads cut short by a signal, then closes
// the read end. End of file comes only once every holder of the write end, the child included, has
// closed it.
void drain(int fd, std::string& text) {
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
}

// The child's environment: ours, with the launch's variables replacing or adding entries.
std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& additions) {
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // An entry with no '=' is compared whole, since find gives npos and substr then takes the full
    // text.
    const std::string name = text.substr(0, text.find('='));
    if (additions.count(name) == 0) result.push_back(text);
  }
  // Additions go after the kept entries, in the map's name order; an inherited PATH=/bin with the
  // addition {PATH, /x} leaves only PATH=/x.
  for (const auto& [name, value] : additions) result.push_back(name + "=" + value);
  return result;
}

// The pointers stay valid only while `texts` lives unchanged; the trailing nullptr ends the list,
// as execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Runs in the forked child: only async-signal-safe calls from here to exec.
[[noreturn]] void becomeChild(const char* directory, int out, int err, const char* program,
                              char* const* argv, char* const* envp) {
  if (directory != nullptr && ::chdir(directory) != 0) ::_exit(127);
  const int nullInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // If /dev/null cannot be opened, the child keeps the parent's standard input.
  if (nullInput >= 0) ::dup2(nullInput, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  ::execve(program, argv, envp);
  ::_exit(127);
}

}  // namespace

RunningProgram::RunningProgram(std::unique_ptr<State> state) : state_(std::move(state)) {}
RunningProgram::RunningProgram(RunningProgram&&) noexcept = default;
RunningProgram& RunningProgram::operator=(RunningProgram&&) noexcept = default;

RunningProgram::~RunningProgram() {
  // A moved-from object has no state, and a child that never started or was already reaped needs
  // nothing.
  if (state_ == nullptr || state_->pid < 0 || state_->waited) return;
  ::kill(state_->pid, SIGKILL);
  wait();
}

bool RunningProgram::started() const { return state_ != nullptr && state_->pid > 0; }

void RunningProgram::sendInterrupt() {
  if (started() && !state_->waited) ::kill(state_->pid, SIGINT);
}

void RunningProgram::sendSignal(int posixSignal) {
  if (started() && !state_->waited) ::kill(state_->pid, posixSignal);
}

ProgramResult RunningProgram::wait() {
  ProgramResult result;
  if (!started() || state_->waited) return result;
  int status = 0;
  while (::waitpid(state_->pid, &status, 0) < 0 && errno == EINTR) {
  }
  state_->waited = true;
  state_->stdoutReader.join();
  state_->stderrReader.join();
  // A child ended by a signal leaves exitCode at -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.stdoutText = std::move(state_->stdoutText);
  result.stderrText = std::move(state_->stderrText);
  return result;
}

RunningProgram startProgram(const ProgramLaunch& launch) {
  auto state = std::make_unique<RunningProgram::State>();
  std::error_code error;
  // The path is made absolute because the child changes folder before execve, where a relative
  // path would resolve from the new folder.
  const std::string program = std::filesystem::absolute(launch.executable, error).string();
  std::vector<std::string> arguments{program};
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<std::string> environment = childEnvironment(launch.environment);
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment);
  const std::string directory = launch.workingDirectory.string();

  int out[2];
  int err[2];
  // O_CLOEXEC keeps the pipe descriptors out of the executed program; the dup2 copies on 1 and 2
  // do not carry the flag, so only those survive exec.
  if (::pipe2(out, O_CLOEXEC) != 0) return RunningProgram(std::move(state));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return RunningProgram(std::move(state));
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    becomeChild(directory.empty() ? nullptr : directory.c_str(), out[1], err[1], program.c_str(),
                argv.data(), envp.data());
  }
  ::close(out[1]);
  ::close(err[1]);
  // The parent's write ends are already closed at this point, so the readers can see end of file.
  // On fork failure the read ends are closed too and the result reports not started.
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    return RunningProgram(std::move(state));
  }
  state->pid = pid;
  // The State is on the heap, so this pointer stays valid when the RunningProgram is moved; wait()
  // joins the threads before the State can be freed.
  RunningProgram::State* raw = state.get();
  state->stdoutReader = std::thread([raw, fd = out[0]] { drain(fd, raw->stdoutText); });
  state->stderrReader = std::thread([raw, fd = err[0]] { drain(fd, raw->stderrText); });
  return RunningProgram(std::move(state));
}

// POSIX has no command line to split: a program receives its argv as the caller built it.
ProgramResult runProgramWithCommandLine(const std::filesystem::path&, const std::string&,
                                        const std::filesystem::path&) {
  return {};
}

}  // namespace zelvatrin::testing
