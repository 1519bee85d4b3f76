#include <windows.h>

#include "testsupport/platform_checks.h"

namespace zelvatrin::testing {

bool runningOnWindows() { return true; }

// Wine's ntdll exports its version; Windows' ntdll has no such function.
bool runningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::uint64_t peakChildMemoryBytes() { return 0; }

bool makeNamedPipe(const std::filesystem::path&) { return false; }

}  // namespace zelvatrin::testing
