#pragma once
// A small lossless JPEG decoder for tests: reads back what LjpegEncoder writes (SOF3, one
// or more DHT tables, one interleaved scan, any predictor 1-7) and nothing else.

#include <cstdint>
#include <string>
#include <vector>

namespace zelvatrin::openengine::testing {

/// A decoded stream: interleaved samples and the header values.
struct DecodedLjpeg {
  bool ok = false;
  std::string error;
  std::uint32_t width = 0, height = 0, components = 0, precision = 0, predictor = 0;
  std::vector<std::uint16_t> samples;
};

/// Decodes one complete stream; ok = false with a reason for anything unexpected.
DecodedLjpeg decodeLjpeg(const std::string& stream);

}  // namespace zelvatrin::openengine::testing
