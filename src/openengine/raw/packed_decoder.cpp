/*
 * Unpacks Nikon's uncompressed 14-bit strip row by row into a CFA image, checking the strip's size
 * up front so no row read can leave it.
 */
#include "openengine/raw/packed_decoder.h"

namespace zelvatrin::openengine {
namespace {

std::uint64_t rowBytes(std::uint32_t width) {
  // Width 6064 takes 84896 bits or 10612 bytes, padded to 10624; width 3 takes 6 bytes, padded to
  // 16.
  const std::uint64_t used = (std::uint64_t{width} * 14 + 7) / 8;
  return (used + 15) / 16 * 16;
}

}  // namespace

std::uint64_t packed14StripBytes(std::uint32_t width, std::uint32_t height) {
  return rowBytes(width) * height;
}

std::string decodePacked14(tiff::ByteView strip, std::uint32_t width, std::uint32_t height,
                           CfaImage& image, const DecodeWatch& watch) {
  if (strip.size() < packed14StripBytes(width, height)) {
    return "packed raw data truncated (" + std::to_string(strip.size()) + " of " +
           std::to_string(packed14StripBytes(width, height)) + " bytes)";
  }
  image.width = width;
  image.height = height;
  image.samples.assign(std::size_t{width} * height, 0);
  const std::uint64_t stride = rowBytes(width);
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* in = strip.data() + row * stride;
    std::uint16_t* out = image.samples.data() + std::size_t{row} * width;
    std::uint64_t buffer = 0;
    int bits = 0;
    std::size_t next = 0;
    for (std::uint32_t col = 0; col < width; ++col) {
      // Bytes enter the buffer low bits first, so each sample is the lowest 14 bits; a row reads
      // at most its used bytes, never its padding.
      while (bits < 14) {
        buffer |= std::uint64_t{in[next++]} << bits;
        bits += 8;
      }
      out[col] = static_cast<std::uint16_t>(buffer & 0x3FFF);
      buffer >>= 14;
      bits -= 14;
    }
    if (!reportRow(watch, row)) return kDecodeStopped;
  }
  return {};
}

}  // namespace zelvatrin::openengine
