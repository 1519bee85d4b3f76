/*
 * Finds the file of the module holding an address: GetModuleHandleExW without taking a new
 * reference, then GetModuleFileNameW into a buffer doubled from MAX_PATH until the name fits,
 * converted to UTF-8.
 */
#include "platform/module_path.h"

#include <windows.h>

#include <string>

#include "platform/text.h"

namespace zelvatrin {

std::string modulePathOf(const void* addressInModule) {
  HMODULE module = nullptr;
  const DWORD flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!GetModuleHandleExW(flags, static_cast<LPCWSTR>(addressInModule), &module)) return {};
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A length equal to the buffer size means the name was cut short, so the buffer grows and the
    // query repeats.
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
  return wideToUtf8(std::u16string(buffer.begin(), buffer.end()));
}

}  // namespace zelvatrin
