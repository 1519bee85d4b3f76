#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

/// A started child program: its process id on POSIX, its process handle on Windows.
struct ChildProcess {
  std::int64_t handle = -1;
};

/// Starts the program at a UTF-8 path with `arguments` after argument 0, sharing this
/// process's console and standard streams. handle -1 and `error` set when it cannot start.
ChildProcess startChildProcess(const std::string& utf8Program,
                               const std::vector<std::string>& arguments, std::string& error);

/// Waits up to `milliseconds` for the child to end. Its exit code once it has ended (-1 when
/// it was killed by a signal); nothing while it still runs. Call until it gives a value.
std::optional<int> waitChildProcess(ChildProcess& child, int milliseconds);

}  // namespace zelvatrin
