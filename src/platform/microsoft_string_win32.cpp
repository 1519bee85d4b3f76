#include <windows.h>

#include "platform/microsoft_string.h"

namespace zelvatrin {

// Since Visual Studio 2015 the C runtime's malloc and free are HeapAlloc and HeapFree on
// the process heap, for the DLL and the static runtime alike: never MinGW's malloc.
void* microsoftRuntimeAllocate(std::size_t bytes) {
  return HeapAlloc(GetProcessHeap(), 0, bytes == 0 ? 1 : bytes);
}

void microsoftRuntimeFree(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

}  // namespace zelvatrin
