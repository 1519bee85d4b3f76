/*
 * Parses the engine's DNG output into per-directory tag maps through the shared TIFF reader, then
 * pulls out the raw samples and both previews. readDng checks the header and then reads, in order,
 * IFD0, one or two SubIFDs (the raw image, then an optional JPEG preview), the EXIF directory when
 * IFD0 links exactly one, IFD0's strip as preview pixels, and last the raw samples. It stops at
 * the first error and leaves ok false. ReadIfd::numbers and text decode the stored value bytes
 * when they are asked for.
 */
#include "testsupport/openengine/dng_reader.h"

#include <fstream>
#include <iterator>

#include "testsupport/openengine/ljpeg_test_decoder.h"
#include "tiff/tiff_reader.h"

namespace zelvatrin::openengine::testing {
namespace {

std::uint64_t le(const std::string& bytes, std::uint64_t at, int size) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i)
    value |= std::uint64_t{static_cast<unsigned char>(bytes[at + static_cast<std::uint64_t>(i)])}
             << (8 * i);
  return value;
}

// The engine's DNGs hold four directories; the bounds only keep a broken file finite.
constexpr tiff::WalkLimits kDngLimits{{0, 1024, true}, 16};

bool readIfd(tiff::TiffReader& reader, std::uint64_t offset, ReadIfd& ifd, std::string& error) {
  tiff::TiffIfd directory;
  // An offset wider than 32 bits cannot name a directory here, so it is refused before it reaches
  // the reader.
  if (offset > UINT32_MAX ||
      !reader.readIfd(static_cast<std::uint32_t>(offset), directory, error)) {
    // The reader can fail without a message, so this fills one in and every failure gets a reason.
    if (error.empty()) error = "directory offset out of range";
    return false;
  }
  std::uint16_t previous = 0;
  for (std::size_t i = 0; i < directory.entries.size(); ++i) {
    const tiff::TiffEntry& entry = directory.entries[i];
    // Tags must strictly ascend, so a repeated tag is refused just as a descending one is.
    if (i > 0 && entry.tag <= previous) return (error = "tags not in ascending order"), false;
    previous = entry.tag;
    if (!entry.valid || entry.value.empty()) {
      return (error = "bad entry " + std::to_string(entry.tag)), false;
    }
    // The value bytes are copied into a string, so the map owns them.
    const auto* value = reinterpret_cast<const char*>(entry.value.data());
    ifd.entries.emplace(entry.tag,
                        ReadEntry{entry.type, entry.count, std::string(value, entry.value.size())});
  }
  return true;
}

// Lossless JPEG tiles (compression 7), placed into the image and cut at its edges.
bool readRawTiles(const std::string& bytes, ReadDng& dng) {
  // These tags must be present, because at(0) throws std::out_of_range when the list is empty.
  const auto width = static_cast<std::uint64_t>(dng.raw.numbers(256).at(0));
  const auto height = static_cast<std::uint64_t>(dng.raw.numbers(257).at(0));
  // Tiles are treated as square: the tile width from tag 322 also serves as the tile height.
  const auto tile = static_cast<std::uint64_t>(dng.raw.numbers(322).at(0));
  const auto offsets = dng.raw.numbers(324);
  const auto sizes = dng.raw.numbers(325);
  const std::uint64_t across = (width + tile - 1) / tile;
  // Example: 100 × 70 with 64-pixel tiles needs 2 × 2 = 4 offsets and 4 sizes.
  if (offsets.size() != sizes.size() || offsets.size() != across * ((height + tile - 1) / tile))
    return (dng.error = "tile tables differ"), false;
  dng.rawSamples.assign(width * height * 3, 0);
  for (std::size_t t = 0; t < offsets.size(); ++t) {
    const auto at = static_cast<std::uint64_t>(offsets[t]),
               size = static_cast<std::uint64_t>(sizes[t]);
    // Each tile must lie wholly inside the file before it is cut out.
    if (at + size > bytes.size()) return (dng.error = "tile out of range"), false;
    const auto decoded = decodeLjpeg(bytes.substr(at, size));
    if (!decoded.ok || decoded.width != tile || decoded.height != tile || decoded.components != 3)
      return (dng.error = "bad tile: " + decoded.error), false;
    const std::uint64_t left = (t % across) * tile, top = (t / across) * tile;
    for (std::uint64_t y = 0; y < tile && top + y < height; ++y)
      for (std::uint64_t x = 0; x < tile && left + x < width; ++x)
        for (std::uint64_t c = 0; c < 3; ++c)
          dng.rawSamples[((top + y) * width + left + x) * 3 + c] =
              decoded.samples[(y * tile + x) * 3 + c];
  }
  return true;
}

bool readRawSamples(const std::string& bytes, ReadDng& dng) {
  // Only a compression tag that holds exactly the single value 7 takes the tile path.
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
  // Strip bytes are joined first, so a sample split across two strips is still read; an odd final
  // byte is dropped.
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
    // For eight-byte types only the first four bytes are read, which gives the numerator.
    const auto raw = le(e.value, std::uint64_t{i} * size, size >= 8 ? 4 : static_cast<int>(size));
    // Types 9 and 10 are sign-extended through int32; all other types stay unsigned.
    values.push_back(e.type == 10 || e.type == 9 ? static_cast<std::int32_t>(raw)
                                                 : static_cast<std::int64_t>(raw));
  }
  return values;
}

std::string ReadIfd::text(std::uint16_t tag) const {
  const auto it = entries.find(tag);
  if (it == entries.end()) return {};
  const auto& value = it->second.value;
  // With no NUL, find returns npos and the whole value is kept.
  return value.substr(0, value.find('\0'));
}

ReadDng readDng(const std::string& bytes) {
  ReadDng dng;
  const tiff::ByteView view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (bytes.size() < 8 || bytes.compare(0, 4, std::string("II\x2A\0", 4)) != 0) {
    dng.error = "not a little-endian TIFF";
    return dng;
  }
  tiff::TiffReader reader(view, tiff::ByteOrder::Little, kDngLimits);
  if (!readIfd(reader, le(bytes, 4, 4), dng.ifd0, dng.error)) return dng;
  const auto sub = dng.ifd0.numbers(330);
  // Zero SubIFDs or more than two are refused, and the first one is always read as the raw image.
  if (sub.empty() || sub.size() > 2 ||
      !readIfd(reader, static_cast<std::uint64_t>(sub[0]), dng.raw, dng.error)) {
    if (dng.error.empty()) dng.error = "not one or two SubIFDs";
    return dng;
  }
  if (sub.size() == 2) {
    if (!readIfd(reader, static_cast<std::uint64_t>(sub[1]), dng.preview, dng.error)) return dng;
    const auto at = dng.preview.numbers(273), size = dng.preview.numbers(279);
    // The preview SubIFD must hold exactly one strip, and that strip must lie inside the file.
    if (at.size() != 1 || size.size() != 1 ||
        static_cast<std::uint64_t>(at[0] + size[0]) > bytes.size())
      return (dng.error = "bad JPEG preview strip"), dng;
    dng.previewJpeg =
        bytes.substr(static_cast<std::uint64_t>(at[0]), static_cast<std::uint64_t>(size[0]));
  }
  const auto exif = dng.ifd0.numbers(34665);
  // EXIF is optional and is read only when IFD0 links exactly one directory.
  if (exif.size() == 1 &&
      !readIfd(reader, static_cast<std::uint64_t>(exif[0]), dng.exif, dng.error))
    return dng;
  const auto previewAt = dng.ifd0.numbers(273);
  const auto previewSize = dng.ifd0.numbers(279);
  // IFD0's uncompressed thumbnail strip is required.
  if (previewAt.size() != 1 || previewSize.size() != 1 ||
      static_cast<std::uint64_t>(previewAt[0] + previewSize[0]) > bytes.size()) {
    dng.error = "bad preview strip";
    return dng;
  }
  dng.previewPixels = bytes.substr(static_cast<std::uint64_t>(previewAt[0]),
                                   static_cast<std::uint64_t>(previewSize[0]));
  // ok rests only on the raw samples, because every earlier failure has already returned.
  dng.ok = readRawSamples(bytes, dng);
  return dng;
}

DngRawImage readDngRawImage(const std::string& path) {
  DngRawImage image;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ReadDng dng = readDng(bytes);
  if (!dng.ok) {
    image.error = "bad DNG: ";
    image.error += dng.error;
    return image;
  }
  // A missing tag reads as 0.
  const auto number = [&](std::uint16_t tag) {
    const auto values = dng.raw.numbers(tag);
    return values.empty() ? 0u : static_cast<std::uint32_t>(values.front());
  };
  image.width = number(256);
  image.height = number(257);
  image.compression = number(259);
  image.tileWidth = image.compression == 7 ? number(322) : 0;
  image.rgb = std::move(dng.rawSamples);
  // Resizing pads with zeros or drops extra samples, so rgb holds exactly width × height × 3
  // values.
  image.rgb.resize(std::size_t{image.width} * image.height * 3, 0);
  image.ok = true;
  return image;
}

}  // namespace zelvatrin::openengine::testing
