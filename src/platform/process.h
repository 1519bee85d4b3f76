#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvatrin {

/// The full UTF-8 path of the running executable, or "" when the system cannot tell.
std::string executablePath();

/// Asks `query` for a text into buffers of 1024, 2048, ... 32768 units until the answer
/// is shorter than the buffer minus one (or the largest size is reached). `query` returns
/// the number of units written, 0 for failure. Returns the units kept, "" on failure.
/// This is the module-file-name loop of Windows, kept apart so it can be tested anywhere.
std::u16string readWithGrowingBuffer(
    const std::function<std::size_t(char16_t* buffer, std::size_t capacity)>& query);

/// Operating system and processor names of this build, e.g. "Linux" and "x86_64".
const char* buildOperatingSystem();
const char* buildArchitecture();

/// One argument quoted so that the Windows command-line rules (CommandLineToArgvW and the
/// C runtime) give it back unchanged. Portable, so the rules can be tested anywhere.
std::u16string quoteWindowsArgument(std::u16string_view argument);

/// The Windows command line that starts `program` with `arguments` (UTF-8) after it.
std::u16string windowsCommandLine(std::u16string_view program,
                                  const std::vector<std::string>& arguments);

/// A started child program: its process id on POSIX, its process handle on Windows, and
/// the read ends of its captured output (-1 when not captured).
struct ChildProcess {
  std::int64_t handle = -1;
  std::int64_t processId = -1;
  std::int64_t outputPipe = -1;
  std::int64_t errorPipe = -1;
};

/// How a child starts beyond its program and arguments. The defaults share this process's
/// console, standard streams, working folder and environment.
struct ChildStartOptions {
  /// Standard output and standard error go to pipes (read with `readChildOutput`), and
  /// standard input comes from the null device.
  bool captureOutput = false;
  /// The child's working folder (UTF-8); empty: this process's.
  std::string workingDirectory;
  /// Variables that replace or join the inherited environment (names compared without case
  /// on Windows).
  std::map<std::string, std::string> environment;
  /// Windows: the child gets a process group of its own, so `interruptChildProcess` reaches
  /// it alone and a Ctrl+C at the console does not. POSIX signals reach one process anyway.
  bool newProcessGroup = false;
  /// The child ends when this process ends, even by SIGKILL or a power-off of its parent's
  /// task: SIGTERM at its parent's death on Linux (PR_SET_PDEATHSIG), and on Windows a job
  /// object that closes with this process (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE).
  bool endWithParent = false;
  /// Windows: the command line after the quoted program, taken as written instead of the
  /// quoted arguments. POSIX has no command line to split, so the child does not start.
  std::optional<std::string> windowsArgumentText;
};

/// Starts the program at a UTF-8 path (a relative one taken from this process's folder) with
/// `arguments` after argument 0. handle -1 and `error` set when it cannot start.
ChildProcess startChildProcess(const std::string& utf8Program,
                               const std::vector<std::string>& arguments,
                               const ChildStartOptions& options, std::string& error);

/// Starts it sharing this process's console and standard streams.
ChildProcess startChildProcess(const std::string& utf8Program,
                               const std::vector<std::string>& arguments, std::string& error);

/// Reads a captured output pipe to its end (the child ended or closed it), closes it and
/// sets it to -1. Blocks, so a caller reading both pipes reads one in another thread.
std::string readChildOutput(std::int64_t& pipe);

/// Asks the child to stop as the keyboard would: SIGINT on POSIX, Ctrl+Break on Windows (to
/// its process group, so only for a child started with `newProcessGroup`).
void interruptChildProcess(const ChildProcess& child);

/// POSIX: sends the signal numbered `posixSignal` to the child. Windows: does nothing.
void signalChildProcess(const ChildProcess& child, int posixSignal);

/// Ends the child at once; it must still be waited for.
void killChildProcess(const ChildProcess& child);

/// Waits up to `milliseconds` for the child to end. Its exit code once it has ended (-1 when
/// it was killed by a signal); nothing while it still runs. Call until it gives a value.
std::optional<int> waitChildProcess(ChildProcess& child, int milliseconds);

}  // namespace zelvatrin
