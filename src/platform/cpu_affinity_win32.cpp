#include <windows.h>

#include <thread>

#include "platform/cpu_affinity.h"

namespace zelvatrin {

// The mask covers this process's processor group, which is where its threads run.
unsigned usableCpuCount() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

}  // namespace zelvatrin
