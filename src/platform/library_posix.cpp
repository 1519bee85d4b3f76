#include <dlfcn.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "platform/library.h"

namespace zelvatrin {
namespace {

// The parts of an ELF file the loader maps; fields of the 32- and 64-bit forms.
struct ElfReader {
  std::vector<unsigned char> bytes;
  bool wide = false;    // ELFCLASS64
  bool little = false;  // ELFDATA2LSB

  std::uint64_t get(std::uint64_t at, int size) const {
    if (at > bytes.size() || static_cast<std::uint64_t>(size) > bytes.size() - at) return ~0ull;
    const auto width = static_cast<std::uint64_t>(size);
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < width; ++i) {
      const std::uint64_t byte = bytes[at + (little ? i : width - 1 - i)];
      value |= byte << (8 * i);
    }
    return value;
  }
  std::uint64_t word(std::uint64_t at) const { return get(at, wide ? 8 : 4); }
};

// Only the headers are read; a header table that is absurdly long is damage, not a library.
constexpr std::uint64_t kMaxHeaderBytes = 1u << 20;

bool readPrefix(const std::filesystem::path& path, std::uint64_t& fileSize,
                std::vector<unsigned char>& bytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff end = in.tellg();
  if (end < 0) return false;
  fileSize = static_cast<std::uint64_t>(end);
  bytes.resize(static_cast<std::size_t>(fileSize < kMaxHeaderBytes ? fileSize : kMaxHeaderBytes));
  in.seekg(0);
  return static_cast<bool>(
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())));
}

constexpr std::uint32_t kLoadable = 1;  // PT_LOAD

bool segmentsInside(const ElfReader& elf, std::uint64_t fileSize) {
  const std::uint64_t tableOffset = elf.word(elf.wide ? 32 : 28);
  const std::uint64_t entrySize = elf.get(elf.wide ? 54 : 42, 2);
  const std::uint64_t count = elf.get(elf.wide ? 56 : 44, 2);
  if (count == 0 || entrySize < (elf.wide ? 56u : 32u) || tableOffset > elf.bytes.size() ||
      entrySize * count > elf.bytes.size() - tableOffset) {
    return false;
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = tableOffset + i * entrySize;
    if (elf.get(at, 4) != kLoadable) continue;
    const std::uint64_t offset = elf.word(at + (elf.wide ? 8 : 4));
    const std::uint64_t size = elf.word(at + (elf.wide ? 32 : 16));
    if (offset > fileSize || size > fileSize - offset) return false;
  }
  return true;
}

bool isWholeElf(const std::filesystem::path& path) {
  ElfReader elf;
  std::uint64_t fileSize = 0;
  if (!readPrefix(path, fileSize, elf.bytes) || elf.bytes.size() < 64) return false;
  const auto& b = elf.bytes;
  if (b[0] != 0x7F || b[1] != 'E' || b[2] != 'L' || b[3] != 'F') return false;
  if ((b[4] != 1 && b[4] != 2) || (b[5] != 1 && b[5] != 2)) return false;
  elf.wide = b[4] == 2;
  elf.little = b[5] == 1;
  // The section header table sits at the very end: a cut-off file loses it first.
  const std::uint64_t sections = elf.word(elf.wide ? 40 : 32);
  const std::uint64_t sectionBytes =
      elf.get(elf.wide ? 58 : 46, 2) * elf.get(elf.wide ? 60 : 48, 2);
  if (sections > fileSize || sectionBytes > fileSize - sections) return false;
  return segmentsInside(elf, fileSize);
}

}  // namespace

bool isCompleteLibraryFile(const std::filesystem::path& path, std::uint32_t& errorCode) {
  errorCode = isWholeElf(path) ? 0u : static_cast<std::uint32_t>(ENOEXEC);
  return errorCode == 0;
}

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
