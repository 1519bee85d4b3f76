#include "testsupport/platform_checks.h"

#include <sys/stat.h>

namespace zelvatrin::testing {

bool runningOnWindows() { return false; }

bool runningUnderWine() { return false; }

bool makeNamedPipe(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

}  // namespace zelvatrin::testing
