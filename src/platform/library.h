#pragma once
// Loading a shared library by full path and resolving one export.

#include <cstdint>
#include <filesystem>

namespace zelvatrin {

using LibraryHandle = void*;

/// Checks, before any load, that the file at `path` is a whole library for this platform:
/// on POSIX its ELF header, program headers and every loadable segment lie inside the file;
/// on Windows its PE headers and every section's data. A truncated or damaged file would
/// otherwise fault inside the system loader. False with `errorCode` set to the code the
/// system gives a bad image (ERROR_BAD_EXE_FORMAT on Windows, ENOEXEC on POSIX).
bool isCompleteLibraryFile(const std::filesystem::path& path, std::uint32_t& errorCode);

/// Loads the library at `path` (LoadLibraryExW / dlopen RTLD_NOW|RTLD_LOCAL). Null on
/// failure, with `errorCode` set to the system's code (GetLastError on Windows; on POSIX
/// errno after dlopen, or 0 when the loader gives none).
LibraryHandle loadLibrary(const std::filesystem::path& path, std::uint32_t& errorCode);

/// The address of the export `name`, or null.
void* findLibrarySymbol(LibraryHandle library, const char* name);

/// Unloads a library; null is ignored.
void freeLibrary(LibraryHandle library);

}  // namespace zelvatrin

namespace zelvatrin {

/// The merge engine's file name on this platform: "PixelShiftCombine.dll" on Windows,
/// "libPixelShiftCombine.so" elsewhere.
const char* engineLibraryFileName();

}  // namespace zelvatrin
