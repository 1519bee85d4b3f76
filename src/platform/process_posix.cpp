#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace zelvatrin {

std::string executablePath() {
  // readlink does not say when it cut the answer short, so grow until it fits.
  for (std::size_t size = 1024; size <= 65536; size *= 2) {
    std::vector<char> buffer(size);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), size);
    if (length <= 0) return {};
    if (static_cast<std::size_t>(length) < size) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
  }
  return {};
}

const char* buildOperatingSystem() { return "Linux"; }

const char* buildArchitecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

}  // namespace zelvatrin
