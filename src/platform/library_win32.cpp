#include <windows.h>

#include <cstring>

#include "platform/library.h"

namespace zelvatrin {

// The engine's own dependencies are looked for in its folder first, then in the safe
// default places, never in the working directory.
LibraryHandle loadLibrary(const std::filesystem::path& path, std::uint32_t& errorCode) {
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
                                      LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  errorCode = module != nullptr ? 0u : static_cast<std::uint32_t>(GetLastError());
  return module;
}

void* findLibrarySymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  const FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name);
  // A function address handed on as an object pointer; the caller turns it back.
  void* result = nullptr;
  static_assert(sizeof result == sizeof address);
  std::memcpy(&result, &address, sizeof result);
  return result;
}

void freeLibrary(LibraryHandle library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

const char* engineLibraryFileName() { return "PixelShiftCombine.dll"; }

}  // namespace zelvatrin
