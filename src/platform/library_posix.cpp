#include <dlfcn.h>

#include <cerrno>

#include "platform/library.h"

namespace zelvatrin {

// dlopen reports its failures as text, not as a number. The number we keep is errno as
// dlopen left it (ENOENT for a missing dependency, ENOEXEC or ELIBBAD for a file that is
// not a loadable library), or 0 when the loader set none: the nearest thing to
// Windows' GetLastError that the platform gives.
LibraryHandle loadLibrary(const std::filesystem::path& path, std::uint32_t& errorCode) {
  errno = 0;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  errorCode = handle != nullptr ? 0u : static_cast<std::uint32_t>(errno);
  return handle;
}

void* findLibrarySymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return ::dlsym(library, name);
}

void freeLibrary(LibraryHandle library) {
  if (library != nullptr) ::dlclose(library);
}

const char* engineLibraryFileName() { return "libPixelShiftCombine.so"; }

}  // namespace zelvatrin
