#include "testsupport/platform_checks.h"

namespace zelvatrin::testing {

bool runningOnWindows() { return false; }

bool runningUnderWine() { return false; }

}  // namespace zelvatrin::testing

namespace zelvatrin::testing {

long processHeapBusyBlocks() { return -1; }

}  // namespace zelvatrin::testing
