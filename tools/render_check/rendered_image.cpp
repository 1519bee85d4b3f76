/*
 * Turns a raw developer's output file into RGB floats in 0..1. readRenderedImage reads the whole
 * file and picks a PPM or TIFF parser from its leading bytes. Each parser reports failure by
 * returning an image with empty rgb and the reason in error. The PPM path parses the text header
 * and scales 8- or 16-bit samples by the file's maximum. The TIFF path reads only the first
 * directory, accepts uncompressed chunky RGB of 8 or 16 bits, joins the strips and keeps the first
 * three samples of each pixel.
 */
#include "tools/render_check/rendered_image.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tiff/tiff_reader.h"

namespace zelvatrin::tools {
namespace {

RenderedImage failed(std::string why) {
  RenderedImage image;
  image.error = std::move(why);
  return image;
}

RenderedImage readPpm(const std::string& bytes) {
  unsigned w = 0, h = 0, maxValue = 0;
  int consumed = 0;
  // %n records how many characters the header used. The size caps keep w * h * 3 bounded before
  // the vector is allocated.
  if (std::sscanf(bytes.c_str(), "P6 %u %u %u%n", &w, &h, &maxValue, &consumed) != 3 ||
      maxValue == 0 || maxValue > 65535 || w == 0 || h == 0 || w > 100000 || h > 100000)
    return failed("not a binary PPM");
  // A single whitespace byte after the maximum ends the header, so pixel data starts one byte past
  // consumed.
  const std::size_t start = static_cast<std::size_t>(consumed) + 1;
  const std::size_t bytesPerSample = maxValue > 255 ? 2 : 1;
  const std::size_t count = std::size_t{w} * h * 3;
  if (bytes.size() < start + count * bytesPerSample) return failed("PPM shorter than its size");
  RenderedImage image{w, h, std::vector<float>(count), {}};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + start);
  for (std::size_t i = 0; i < count; ++i) {
    // Two-byte samples are big-endian: bytes 01 00 with maximum 65535 give 256 / 65535.
    const unsigned v = bytesPerSample == 2 ? (unsigned{p[2 * i]} << 8 | p[2 * i + 1]) : p[i];
    image.rgb[i] = static_cast<float>(v) / static_cast<float>(maxValue);
  }
  return image;
}

// Raw developers write a handful of directories; the bounds only keep a broken file finite.
constexpr tiff::WalkLimits kRenderedLimits{{0, 1024, true}, 8};

RenderedImage readTiff(const std::string& bytes) {
  const tiff::ByteView view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  tiff::MemorySource source(view);
  const auto header = tiff::readTiffHeader(source);
  if (!header) return failed("not a TIFF");
  const tiff::ByteOrder order = header->order;
  tiff::TiffReader reader(view, order, kRenderedLimits);
  tiff::TiffIfd ifd;
  std::string error;
  if (!reader.readIfd(header->firstIfd, ifd, error)) return failed(error.insert(0, "TIFF "));
  // Returns a tag's first value, or fallback when the tag is missing, invalid or empty, so a file
  // without these tags is read as 8-bit, one-sample, uncompressed and chunky.
  const auto one = [&](std::uint16_t tag, std::uint32_t fallback) {
    const tiff::TiffEntry* entry = ifd.find(tag);
    return entry != nullptr && entry->valid && entry->count > 0 ? tiff::entryUnsigned(*entry, order)
                                                                : fallback;
  };
  const std::uint32_t w = one(256, 0), h = one(257, 0), bits = one(258, 8), spp = one(277, 1);
  // Compression (259) and planar configuration (284) must both be 1, meaning uncompressed and
  // interleaved samples.
  if (one(259, 1) != 1 || one(284, 1) != 1 || spp < 3 || (bits != 8 && bits != 16) || w == 0 ||
      h == 0)
    return failed("TIFF is not uncompressed chunky 8/16-bit RGB");
  const tiff::TiffEntry* offsets = ifd.find(273);
  const tiff::TiffEntry* counts = ifd.find(279);
  // Only as many strips as both offsets and counts list are read. If either tag is missing,
  // nothing is read and the length check below fails.
  const std::uint32_t strips =
      offsets != nullptr && counts != nullptr ? std::min(offsets->count, counts->count) : 0;
  std::string data;
  for (std::uint32_t i = 0; i < strips; ++i) {
    const tiff::ByteView strip =
        view.sub(tiff::entryUnsigned(*offsets, order, i), tiff::entryUnsigned(*counts, order, i));
    // An empty sub-view for a nonzero count means the strip lies outside the file; zero-length
    // strips pass.
    if (strip.empty() && tiff::entryUnsigned(*counts, order, i) != 0) {
      return failed("TIFF strip beyond the end");
    }
    data.append(reinterpret_cast<const char*>(strip.data()), strip.size());
  }
  const std::size_t bytesPerSample = bits / 8;
  // Extra strip data is ignored, but less than a full image is rejected.
  if (data.size() < std::size_t{w} * h * spp * bytesPerSample)
    return failed("TIFF strips too short");
  RenderedImage image{w, h, std::vector<float>(std::size_t{w} * h * 3), {}};
  const tiff::ByteView pixels(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  for (std::size_t p = 0; p < std::size_t{w} * h; ++p)
    for (std::size_t c = 0; c < 3; ++c) {
      // Extra samples per pixel are stepped over. With spp 4 and 16 bits, pixel 2's green sample
      // starts at (2 * 4 + 1) * 2 = 18.
      const std::size_t at = (p * spp + c) * bytesPerSample;
      image.rgb[p * 3 + c] = bits == 8 ? static_cast<float>(pixels[at]) / 255.0f
                                       : static_cast<float>(pixels.u16(at, order)) / 65535.0f;
    }
  return image;
}

}  // namespace

RenderedImage readRenderedImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Files under 16 bytes are rejected before any header check, so the prefix comparisons below
  // always have bytes to read.
  if (bytes.size() < 16) return failed("missing or empty: " + path);
  // PPM is recognised by its "P6" magic, and TIFF by either byte-order header.
  if (bytes.compare(0, 2, "P6") == 0) return readPpm(bytes);
  if (bytes.compare(0, 4, std::string("II*\0", 4)) == 0 ||
      bytes.compare(0, 4, std::string("MM\0*", 4)) == 0)
    return readTiff(bytes);
  return failed("neither PPM nor TIFF: " + path);
}

}  // namespace zelvatrin::tools
