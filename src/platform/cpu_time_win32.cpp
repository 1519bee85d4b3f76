/*
 * Adds the kernel and user times Windows reports for the current process or thread and turns the
 * sum into seconds; a failed query gives 0.
 */
#include <windows.h>

#include "platform/cpu_time.h"

namespace zelvatrin {
namespace {

// FILETIME counts 100 ns units.
double secondsOf(const FILETIME& kernel, const FILETIME& user) {
  const auto units = [](const FILETIME& t) {
    // Joins the two 32-bit halves into one 64-bit count, so high 1 and low 0 give 2^32 units,
    // about 429.5 seconds.
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return static_cast<double>(units(kernel) + units(user)) / 1e7;
}

}  // namespace

double processCpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  return secondsOf(kernel, user);
}

double threadCpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  return secondsOf(kernel, user);
}

}  // namespace zelvatrin
