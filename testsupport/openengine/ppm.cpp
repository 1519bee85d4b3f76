/*
 * Reads the binary 16-bit PPM files that dcraw_emu writes, and looks up programs on PATH so the
 * tests can run it.
 */
#include "testsupport/openengine/ppm.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace zelvatrin::openengine::testing {

Ppm16 readPpm16(const std::string& bytes) {
  Ppm16 image;
  std::size_t width = 0, height = 0, maxValue = 0;
  char magic[3] = {};
  int consumed = 0;
  // %n records how many bytes the header took; the single whitespace byte after the maximum value
  // is skipped to reach the data.
  if (std::sscanf(bytes.c_str(), "%2s %zu %zu %zu%n", magic, &width, &height, &maxValue,
                  &consumed) != 4 ||
      std::string(magic) != "P6" || maxValue != 65535 || width > 100000 || height > 100000)
    return image;
  const std::size_t start = static_cast<std::size_t>(consumed) + 1;
  if (bytes.size() < start + width * height * 6) return image;
  image.width = width;
  image.height = height;
  image.samples.resize(width * height * 3);
  // Each sample is two bytes, most significant first.
  for (std::size_t i = 0; i < image.samples.size(); ++i)
    image.samples[i] =
        static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[start + 2 * i]) << 8 |
                                   static_cast<unsigned char>(bytes[start + 2 * i + 1]));
  return image;
}

std::string findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string rest = path == nullptr ? "" : path;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    // An empty PATH entry yields a bare program name, tested against the current folder. The
    // error_code overload keeps an unreadable folder from throwing.
    const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / program;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
  }
  return {};
}

}  // namespace zelvatrin::openengine::testing
