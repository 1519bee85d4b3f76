#pragma once
// Binary 16-bit PPM images as dcraw_emu writes them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelvatrin::openengine::testing {

/// A decoded image: interleaved RGB samples.
struct Ppm16 {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<std::uint16_t> samples;
};

/// Parses "P6 w h 65535" PPM bytes; an empty image when they are not such a file.
Ppm16 readPpm16(const std::string& bytes);

/// The first directory on PATH that holds `program`, joined with it; "" when none does.
std::string findOnPath(const std::string& program);

}  // namespace zelvatrin::openengine::testing
