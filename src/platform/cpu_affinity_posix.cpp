/*
 * Counts the processors in this process's Linux affinity mask; elsewhere, or when the mask is
 * unreadable or empty, it uses the hardware thread count, and 1 when that is unknown.
 */
#include <sched.h>

#include <thread>

#include "platform/cpu_affinity.h"

namespace zelvatrin {

unsigned usableCpuCount() {
#if defined(__linux__)
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof(mask), &mask) == 0) {
    const int count = CPU_COUNT(&mask);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

}  // namespace zelvatrin
