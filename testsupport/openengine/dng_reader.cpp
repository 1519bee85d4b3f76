#include "testsupport/openengine/dng_reader.h"

#include "testsupport/openengine/ljpeg_test_decoder.h"
#include "tiff/tiff_reader.h"

namespace zelvatrin::openengine::testing {
namespace {

std::uint64_t le(const std::string& bytes, std::uint64_t at, int size) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i)
    value |= std::uint64_t{static_cast<unsigned char>(bytes[at + static_cast<std::uint64_t>(i)])} << (8 * i);
  return value;
}

bool readIfd(const std::string& bytes, std::uint64_t offset, ReadIfd& ifd, std::string& error) {
  if (offset + 2 > bytes.size()) return (error = "directory offset out of range"), false;
  const auto count = le(bytes, offset, 2);
  if (offset + 2 + count * 12 + 4 > bytes.size()) return (error = "directory truncated"), false;
  std::uint16_t previous = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = offset + 2 + i * 12;
    const auto tag = static_cast<std::uint16_t>(le(bytes, at, 2));
    if (i > 0 && tag <= previous) return (error = "tags not in ascending order"), false;
    previous = tag;
    ReadEntry entry{static_cast<std::uint16_t>(le(bytes, at + 2, 2)),
                    static_cast<std::uint32_t>(le(bytes, at + 4, 4)), {}};
    const std::uint64_t size = std::uint64_t{tiff::typeSize(entry.type)} * entry.count;
    const std::uint64_t valueAt = size <= 4 ? at + 8 : le(bytes, at + 8, 4);
    if (size == 0 || valueAt + size > bytes.size()) return (error = "bad entry " + std::to_string(tag)), false;
    entry.value = bytes.substr(valueAt, size);
    ifd.entries.emplace(tag, std::move(entry));
  }
  return true;
}

// Lossless JPEG tiles (compression 7), placed into the image and cut at its edges.
bool readRawTiles(const std::string& bytes, ReadDng& dng) {
  const auto width = static_cast<std::uint64_t>(dng.raw.numbers(256).at(0));
  const auto height = static_cast<std::uint64_t>(dng.raw.numbers(257).at(0));
  const auto tile = static_cast<std::uint64_t>(dng.raw.numbers(322).at(0));
  const auto offsets = dng.raw.numbers(324);
  const auto sizes = dng.raw.numbers(325);
  const std::uint64_t across = (width + tile - 1) / tile;
  if (offsets.size() != sizes.size() || offsets.size() != across * ((height + tile - 1) / tile))
    return (dng.error = "tile tables differ"), false;
  dng.rawSamples.assign(width * height * 3, 0);
  for (std::size_t t = 0; t < offsets.size(); ++t) {
    const auto at = static_cast<std::uint64_t>(offsets[t]), size = static_cast<std::uint64_t>(sizes[t]);
    if (at + size > bytes.size()) return (dng.error = "tile out of range"), false;
    const auto decoded = decodeLjpeg(bytes.substr(at, size));
    if (!decoded.ok || decoded.width != tile || decoded.height != tile || decoded.components != 3)
      return (dng.error = "bad tile: " + decoded.error), false;
    const std::uint64_t left = (t % across) * tile, top = (t / across) * tile;
    for (std::uint64_t y = 0; y < tile && top + y < height; ++y)
      for (std::uint64_t x = 0; x < tile && left + x < width; ++x)
        for (std::uint64_t c = 0; c < 3; ++c)
          dng.rawSamples[((top + y) * width + left + x) * 3 + c] = decoded.samples[(y * tile + x) * 3 + c];
  }
  return true;
}

bool readRawSamples(const std::string& bytes, ReadDng& dng) {
  if (dng.raw.numbers(259) == std::vector<std::int64_t>{7}) return readRawTiles(bytes, dng);
  const auto offsets = dng.raw.numbers(273);
  const auto sizes = dng.raw.numbers(279);
  if (offsets.size() != sizes.size()) return (dng.error = "strip tables differ"), false;
  std::string data;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const auto at = static_cast<std::uint64_t>(offsets[i]);
    const auto size = static_cast<std::uint64_t>(sizes[i]);
    if (at + size > bytes.size()) return (dng.error = "strip out of range"), false;
    data += bytes.substr(at, size);
  }
  for (std::size_t i = 0; i + 1 < data.size(); i += 2)
    dng.rawSamples.push_back(static_cast<std::uint16_t>(le(data, i, 2)));
  return true;
}

}  // namespace

std::vector<std::int64_t> ReadIfd::numbers(std::uint16_t tag) const {
  std::vector<std::int64_t> values;
  const auto it = entries.find(tag);
  if (it == entries.end()) return values;
  const auto& e = it->second;
  const std::uint32_t size = tiff::typeSize(e.type);
  for (std::uint32_t i = 0; i < e.count; ++i) {
    const auto raw = le(e.value, std::uint64_t{i} * size, size >= 8 ? 4 : static_cast<int>(size));
    values.push_back(e.type == 10 || e.type == 9 ? static_cast<std::int32_t>(raw) : static_cast<std::int64_t>(raw));
  }
  return values;
}

std::string ReadIfd::text(std::uint16_t tag) const {
  const auto it = entries.find(tag);
  if (it == entries.end()) return {};
  const auto& value = it->second.value;
  return value.substr(0, value.find('\0'));
}

ReadDng readDng(const std::string& bytes) {
  ReadDng dng;
  if (bytes.size() < 8 || bytes.compare(0, 4, std::string("II\x2A\0", 4)) != 0) {
    dng.error = "not a little-endian TIFF";
    return dng;
  }
  if (!readIfd(bytes, le(bytes, 4, 4), dng.ifd0, dng.error)) return dng;
  const auto sub = dng.ifd0.numbers(330);
  if (sub.empty() || sub.size() > 2 || !readIfd(bytes, static_cast<std::uint64_t>(sub[0]), dng.raw, dng.error)) {
    if (dng.error.empty()) dng.error = "not one or two SubIFDs";
    return dng;
  }
  if (sub.size() == 2) {
    if (!readIfd(bytes, static_cast<std::uint64_t>(sub[1]), dng.preview, dng.error)) return dng;
    const auto at = dng.preview.numbers(273), size = dng.preview.numbers(279);
    if (at.size() != 1 || size.size() != 1 || static_cast<std::uint64_t>(at[0] + size[0]) > bytes.size())
      return (dng.error = "bad JPEG preview strip"), dng;
    dng.previewJpeg = bytes.substr(static_cast<std::uint64_t>(at[0]), static_cast<std::uint64_t>(size[0]));
  }
  const auto exif = dng.ifd0.numbers(34665);
  if (exif.size() == 1 && !readIfd(bytes, static_cast<std::uint64_t>(exif[0]), dng.exif, dng.error)) return dng;
  const auto previewAt = dng.ifd0.numbers(273);
  const auto previewSize = dng.ifd0.numbers(279);
  if (previewAt.size() != 1 || previewSize.size() != 1 ||
      static_cast<std::uint64_t>(previewAt[0] + previewSize[0]) > bytes.size()) {
    dng.error = "bad preview strip";
    return dng;
  }
  dng.previewPixels = bytes.substr(static_cast<std::uint64_t>(previewAt[0]), static_cast<std::uint64_t>(previewSize[0]));
  dng.ok = readRawSamples(bytes, dng);
  return dng;
}

}  // namespace zelvatrin::openengine::testing
