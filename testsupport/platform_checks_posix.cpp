/*
 * The POSIX side of the platform checks: never Windows, child peak memory from getrusage, pipes
 * from mkfifo, and no heap walk.
 */
#include "testsupport/platform_checks.h"

#include <sys/resource.h>
#include <sys/stat.h>

namespace zelvatrin::testing {

bool runningOnWindows() { return false; }

bool runningUnderWine() { return false; }

std::uint64_t peakChildMemoryBytes() {
  rusage usage{};
  if (::getrusage(RUSAGE_CHILDREN, &usage) != 0) return 0;
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux counts kilobytes
}

// Mode 0600 gives read and write to the owner only; mkfifo fails if `path` already exists.
bool makeNamedPipe(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

}  // namespace zelvatrin::testing

namespace zelvatrin::testing {

long processHeapBusyBlocks() { return -1; }

}  // namespace zelvatrin::testing
