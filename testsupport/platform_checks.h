#pragma once
// Which system the tests run on, for tests that only make sense on one of them: they
// ask at run time and skip with a reason, so every test file builds everywhere.

#include <cstdint>
#include <filesystem>

namespace zelvatrin::testing {

/// True when the tests run as a Windows program (on Windows itself or under Wine).
bool runningOnWindows();

/// True when the Windows program runs under Wine rather than on Windows.
bool runningUnderWine();

/// The peak resident memory, in bytes, of the largest child this process has waited for
/// (getrusage RUSAGE_CHILDREN); 0 where the system does not say (Windows).
std::uint64_t peakChildMemoryBytes();

/// Creates a named pipe (FIFO) at `path`; false where the system has none (Windows).
bool makeNamedPipe(const std::filesystem::path& path);

}  // namespace zelvatrin::testing

namespace zelvatrin::testing {

/// Windows only: the busy blocks of the process heap (HeapWalk), where Microsoft's runtime
/// allocates; -1 elsewhere.
long processHeapBusyBlocks();

}  // namespace zelvatrin::testing
