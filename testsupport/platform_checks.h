#pragma once
// Which system the tests run on, for tests that only make sense on one of them: they
// ask at run time and skip with a reason, so every test file builds everywhere.

#include <filesystem>

namespace zelvatrin::testing {

/// True when the tests run as a Windows program (on Windows itself or under Wine).
bool runningOnWindows();

/// True when the Windows program runs under Wine rather than on Windows.
bool runningUnderWine();

/// Creates a named pipe (FIFO) at `path`; false where the system has none (Windows).
bool makeNamedPipe(const std::filesystem::path& path);

}  // namespace zelvatrin::testing
