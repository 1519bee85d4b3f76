#pragma once
// Starts a built program as a child process for whole-program tests: arguments go in as
// UTF-8, standard output and standard error come back apart, with the exit code.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelvatrin::testing {

/// What a finished child left behind. `exitCode` is -1 when it could not be started or
/// did not end normally (killed by a signal).
struct ProgramResult {
  int exitCode = -1;
  std::string stdoutText;
  std::string stderrText;
};

/// How to start a child: arguments after argument 0 (which is the executable path),
/// its working folder (empty: the caller's) and variables added to the inherited environment.
struct ProgramLaunch {
  std::filesystem::path executable;
  std::vector<std::string> arguments;
  std::filesystem::path workingDirectory;
  std::map<std::string, std::string> environment;
};

/// A child that runs while the test goes on; its output is drained in the background, so
/// it never blocks on a full pipe. Destroying it before wait() kills and reaps the child.
class RunningProgram {
 public:
  struct State;
  explicit RunningProgram(std::unique_ptr<State> state);
  RunningProgram(RunningProgram&&) noexcept;
  RunningProgram& operator=(RunningProgram&&) noexcept;
  ~RunningProgram();

  /// True when the child was started.
  bool started() const;
  /// Asks the child to stop as the keyboard would: SIGINT on POSIX, Ctrl+Break on Windows.
  void sendInterrupt();
  /// POSIX only: sends the signal numbered `posixSignal`; does nothing on Windows.
  void sendSignal(int posixSignal);
  /// Waits for the child to end and returns everything it printed; call it once.
  ProgramResult wait();

 private:
  std::unique_ptr<State> state_;
};

/// Starts the child described by `launch`; check started() on the result.
RunningProgram startProgram(const ProgramLaunch& launch);

/// `text` with every "\r\n" turned into "\n": Windows consoles and pipes get CR LF line ends
/// from the runtime's text mode, which tests compare as plain line feeds.
std::string withLfLineEnds(std::string_view text);

/// Runs the child to its end and returns its exit code and output.
ProgramResult runProgram(const ProgramLaunch& launch);
ProgramResult runProgram(const std::filesystem::path& executable,
                         const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingDirectory = {},
                         const std::map<std::string, std::string>& environment = {});

/// Windows only: starts `executable` with the command line "<quoted path> <argumentText>"
/// exactly as written, so a test chooses every quote and backslash the program must split.
/// Elsewhere nothing is started and the exit code is -1.
ProgramResult runProgramWithCommandLine(const std::filesystem::path& executable,
                                        const std::string& argumentText,
                                        const std::filesystem::path& workingDirectory);

}  // namespace zelvatrin::testing
