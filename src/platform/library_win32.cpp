/*
 * Checks a PE file's headers before it is handed to the Windows loader, and wraps LoadLibraryExW,
 * GetProcAddress and FreeLibrary. The check reads at most the first kMaxHeaderBytes into a
 * PeReader. It then verifies the MZ and PE signatures, the machine type of this build,
 * SizeOfHeaders against the file size, the section table against the bytes read, and each
 * section's raw data against the file. Callers are expected to run isCompleteLibraryFile before
 * loadLibrary.
 */
#include <windows.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "platform/library.h"

namespace zelvatrin {
namespace {

// Only the headers are read; headers this long are damage, not a library.
constexpr std::uint64_t kMaxHeaderBytes = 1u << 20;

struct PeReader {
  std::vector<unsigned char> bytes;
  std::uint64_t fileSize = 0;

  // Reads a little-endian field, returning ~0ull when it runs past the bytes read; no field of
  // four bytes or fewer can hold that value, so the sentinel is unambiguous. Bytes 4D 5A at 0 read
  // as 0x5A4D.
  std::uint64_t get(std::uint64_t at, int size) const {
    if (at > bytes.size() || static_cast<std::uint64_t>(size) > bytes.size() - at) return ~0ull;
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(size); ++i) {
      value |= std::uint64_t{bytes[at + i]} << (8 * i);
    }
    return value;
  }
};

// ate puts the position at the end, so tellg gives the file size before the read rewinds; an empty
// file reads zero bytes and fails the signature test later.
bool readPrefix(const std::filesystem::path& path, PeReader& pe) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff end = in.tellg();
  if (end < 0) return false;
  pe.fileSize = static_cast<std::uint64_t>(end);
  pe.bytes.resize(
      static_cast<std::size_t>(pe.fileSize < kMaxHeaderBytes ? pe.fileSize : kMaxHeaderBytes));
  in.seekg(0);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(pe.bytes.data()),
                                   static_cast<std::streamsize>(pe.bytes.size())));
}

// These are the PE machine values for x64 and x86, chosen by pointer width, so a DLL built for the
// other width is refused.
constexpr std::uint64_t kMachineOfThisBuild = sizeof(void*) == 8 ? 0x8664 : 0x014C;

// Every section's raw data must lie inside the file; sections without file data pass.
bool sectionsInside(const PeReader& pe, std::uint64_t table, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    // Each section header is 40 bytes, with SizeOfRawData at +16 and PointerToRawData at +20.
    const std::uint64_t at = table + 40 * i;
    const std::uint64_t size = pe.get(at + 16, 4);
    const std::uint64_t offset = pe.get(at + 20, 4);
    if (size == ~0ull || offset == ~0ull) return false;
    // size > fileSize - offset is used instead of offset + size so the test cannot overflow.
    if (size != 0 && (offset > pe.fileSize || size > pe.fileSize - offset)) return false;
  }
  return true;
}

bool isWholePe(const std::filesystem::path& path) {
  PeReader pe;
  if (!readPrefix(path, pe) || pe.get(0, 2) != 0x5A4D) return false;  // "MZ"
  // Offset 0x3C holds e_lfanew, where the PE signature sits.
  const std::uint64_t header = pe.get(0x3C, 4);
  if (header == ~0ull || pe.get(header, 4) != 0x00004550) return false;  // "PE\0\0"
  if (pe.get(header + 4, 2) != kMachineOfThisBuild) return false;
  const std::uint64_t sectionCount = pe.get(header + 6, 2);
  const std::uint64_t optionalSize = pe.get(header + 20, 2);
  // The optional header follows the 4-byte signature and the 20-byte file header.
  const std::uint64_t optional = header + 24;
  // Reading the Magic field only proves the optional header starts inside the bytes read.
  if (optionalSize == ~0ull || pe.get(optional, 2) == ~0ull) return false;
  // SizeOfHeaders sits at offset 60 in both the PE32 and PE32+ layouts.
  const std::uint64_t headersSize = pe.get(optional + 60, 4);
  if (headersSize == ~0ull || headersSize > pe.fileSize) return false;
  const std::uint64_t table = optional + optionalSize;
  // The table must fit in the bytes read, not merely the file; with at most 65535 sections, 40
  // times the count cannot overflow.
  if (sectionCount == 0 || sectionCount == ~0ull || table + 40 * sectionCount > pe.bytes.size()) {
    return false;
  }
  return sectionsInside(pe, table, sectionCount);
}

}  // namespace

bool isCompleteLibraryFile(const std::filesystem::path& path, std::uint32_t& errorCode) {
  errorCode = isWholePe(path) ? 0u : static_cast<std::uint32_t>(ERROR_BAD_EXE_FORMAT);
  return errorCode == 0;
}

// The engine's own dependencies are looked for in its folder first, then in the safe
// default places, never in the working directory.
LibraryHandle loadLibrary(const std::filesystem::path& path, std::uint32_t& errorCode) {
  // These flags search the DLL's own folder and the default folders only.
  HMODULE module = LoadLibraryExW(
      path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  errorCode = module != nullptr ? 0u : static_cast<std::uint32_t>(GetLastError());
  return module;
}

void* findLibrarySymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  const FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name);
  // A function address handed on as an object pointer; the caller turns it back.
  void* result = nullptr;
  static_assert(sizeof result == sizeof address);
  // memcpy moves the function address into an object pointer without a cast between pointer kinds.
  std::memcpy(&result, &address, sizeof result);
  return result;
}

void freeLibrary(LibraryHandle library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

const char* engineLibraryFileName() { return "PixelShiftCombine.dll"; }

}  // namespace zelvatrin
