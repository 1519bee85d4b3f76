/*
 * Reads the POSIX CPU-time clocks for the whole process and for the calling thread, turning each
 * timespec into seconds; a clock that cannot be read gives 0.
 */
#include <time.h>

#include "platform/cpu_time.h"

namespace zelvatrin {
namespace {

double secondsOf(clockid_t clock) {
  timespec t{};
  if (::clock_gettime(clock, &t) != 0) return 0;
  // The nanoseconds are scaled down and added, so 2 s and 500000000 ns give 2.5.
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

double processCpuSeconds() { return secondsOf(CLOCK_PROCESS_CPUTIME_ID); }

double threadCpuSeconds() { return secondsOf(CLOCK_THREAD_CPUTIME_ID); }

}  // namespace zelvatrin
