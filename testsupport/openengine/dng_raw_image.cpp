/*
 * Reads the raw image of a little-endian DNG from disk. The whole file is loaded, IFD0 gives the
 * offset of the first SubIFD, and that directory's SHORT and LONG tags drive either a tile decode
 * or a strip copy into an interleaved RGB buffer. Bad offsets or missing tables raise exceptions
 * from std::string::at or std::map::at, which readDngRawImage turns into an error message.
 */
#include "testsupport/openengine/dng_raw_image.h"

#include <fstream>
#include <iterator>
#include <map>

#include "testsupport/openengine/ljpeg_test_decoder.h"

namespace zelvatrin::openengine::testing {
namespace {

using Tags = std::map<std::uint16_t, std::vector<std::uint32_t>>;

std::uint32_t le(const std::string& s, std::size_t p, int n) {
  std::uint32_t v = 0;
  // Builds the value from the highest byte down, so the bytes are little-endian; at() throws when
  // it reads past the end.
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(p + static_cast<std::size_t>(i)));
  return v;
}

// The SHORT and LONG values of every entry of the directory at `offset`.
Tags readIfd(const std::string& s, std::size_t offset) {
  Tags tags;
  const std::uint32_t count = le(s, offset, 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t e = offset + 2 + 12 * std::size_t{i};
    const std::uint32_t type = le(s, e + 2, 2), n = le(s, e + 4, 4);
    // Entries of any other type are skipped and are absent from the map.
    if (type != 3 && type != 4) continue;
    const std::size_t size = type == 3 ? 2 : 4;
    // Values of four bytes or fewer are stored inside the entry; longer values sit at the offset
    // the entry holds.
    const std::size_t at = n * size <= 4 ? e + 8 : le(s, e + 8, 4);
    auto& values = tags[static_cast<std::uint16_t>(le(s, e, 2))];
    for (std::uint32_t k = 0; k < n; ++k) values.push_back(le(s, at + k * size, static_cast<int>(size)));
  }
  return tags;
}

std::uint32_t first(const Tags& t, std::uint16_t tag) {
  const auto it = t.find(tag);
  return it == t.end() || it->second.empty() ? 0 : it->second.front();
}

bool readTiles(const std::string& s, const Tags& raw, DngRawImage& image) {
  const std::uint32_t tw = first(raw, 322), th = first(raw, 323);
  // std::map::at throws when a tile table is missing, and the caller catches it.
  const auto& offsets = raw.at(324);
  const auto& sizes = raw.at(325);
  // Tiles per row, rounded up: width 100 with 64-wide tiles gives 2, so tile 3 starts at column 64
  // and, with 64-high tiles, at row 64.
  const std::uint32_t across = (image.width + tw - 1) / tw;
  for (std::size_t t = 0; t < offsets.size(); ++t) {
    const auto tile = decodeLjpeg(s.substr(offsets[t], sizes[t]));
    if (!tile.ok || tile.width != tw || tile.height != th || tile.components != 3)
      return image.error = "tile " + std::to_string(t) + ": " + tile.error, false;
    const std::uint32_t left = static_cast<std::uint32_t>(t % across) * tw;
    const std::uint32_t top = static_cast<std::uint32_t>(t / across) * th;
    // The checks on top + y and left + x cut edge tiles where they run past the image.
    for (std::uint32_t y = 0; y < th && top + y < image.height; ++y)
      for (std::uint32_t x = 0; x < tw && left + x < image.width; ++x)
        for (std::uint32_t c = 0; c < 3; ++c)
          image.rgb[((std::size_t{top} + y) * image.width + left + x) * 3 + c] = tile.samples[(y * tw + x) * 3 + c];
  }
  image.tileWidth = tw;
  return true;
}

void readStrips(const std::string& s, const Tags& raw, DngRawImage& image) {
  std::size_t at = 0;
  const auto& offsets = raw.at(273);
  const auto& sizes = raw.at(279);
  for (std::size_t k = 0; k < offsets.size(); ++k)
    for (std::uint32_t b = 0; b + 1 < sizes[k] && at < image.rgb.size(); b += 2)
      image.rgb[at++] = static_cast<std::uint16_t>(le(s, offsets[k] + b, 2));
}

}  // namespace

DngRawImage readDngRawImage(const std::string& path) {
  DngRawImage image;
  std::ifstream in(path, std::ios::binary);
  const std::string s{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Only little-endian TIFFs are accepted, and the first directory's offset is at byte 4.
  if (s.size() < 8 || s.compare(0, 4, std::string("II*\0", 4)) != 0) return image.error = "not a TIFF", image;
  try {
    const Tags ifd0 = readIfd(s, le(s, 4, 4));
    const Tags raw = readIfd(s, first(ifd0, 330));
    image.width = first(raw, 256), image.height = first(raw, 257), image.compression = first(raw, 259);
    // The buffer is sized and zeroed first, so any area that no strip or tile covers stays 0.
    image.rgb.assign(std::size_t{image.width} * image.height * 3, 0);
    // Compression 7 means lossless JPEG tiles; any other value is read as plain strips.
    if (image.compression == 7) {
      if (!readTiles(s, raw, image)) return image;
    } else {
      readStrips(s, raw, image);
    }
  } catch (const std::exception& e) {
    return image.error = std::string("bad DNG: ") + e.what(), image;
  }
  image.ok = true;
  return image;
}

}  // namespace zelvatrin::openengine::testing
