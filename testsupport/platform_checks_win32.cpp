/*
 * The Windows side of the platform checks: detects Wine through ntdll, reports no child memory or
 * named pipes, and counts busy blocks by walking the process heap.
 */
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

namespace zelvatrin::testing {

long processHeapBusyBlocks() {
  const HANDLE heap = GetProcessHeap();
  // The lock keeps other threads from allocating or freeing during the walk, so the count reflects
  // one state of the heap. The zeroed entry starts the walk at the first block.
  HeapLock(heap);
  PROCESS_HEAP_ENTRY entry{};
  long busy = 0;
  // HeapWalk returns false at the end of the heap or on failure, and either case ends the count.
  while (HeapWalk(heap, &entry)) {
    if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) ++busy;
  }
  HeapUnlock(heap);
  return busy;
}

}  // namespace zelvatrin::testing
