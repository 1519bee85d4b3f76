#include <windows.h>

#include "platform/process.h"
#include "platform/text.h"

namespace zelvatrin {

// GetModuleFileNameW cuts a long path short without failing, so ask again with a
// larger buffer while the answer fills it.
std::string executablePath() {
  const std::u16string path = readWithGrowingBuffer([](char16_t* buffer, std::size_t capacity) {
    const DWORD length = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(buffer),
                                            static_cast<DWORD>(capacity));
    return static_cast<std::size_t>(length);
  });
  return wideToUtf8(path);
}

const char* buildOperatingSystem() { return "Windows"; }

const char* buildArchitecture() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#else
  return "unknown";
#endif
}

}  // namespace zelvatrin
