#include "tools/render_check/rendered_image.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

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
  if (std::sscanf(bytes.c_str(), "P6 %u %u %u%n", &w, &h, &maxValue, &consumed) != 3 || maxValue == 0 ||
      maxValue > 65535 || w == 0 || h == 0 || w > 100000 || h > 100000)
    return failed("not a binary PPM");
  const std::size_t start = static_cast<std::size_t>(consumed) + 1;
  const std::size_t bytesPerSample = maxValue > 255 ? 2 : 1;
  const std::size_t count = std::size_t{w} * h * 3;
  if (bytes.size() < start + count * bytesPerSample) return failed("PPM shorter than its size");
  RenderedImage image{w, h, std::vector<float>(count), {}};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + start);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned v = bytesPerSample == 2 ? (unsigned{p[2 * i]} << 8 | p[2 * i + 1]) : p[i];
    image.rgb[i] = static_cast<float>(v) / static_cast<float>(maxValue);
  }
  return image;
}

struct TiffReader {
  const std::string& b;
  bool little;
  std::uint32_t get(std::size_t at, int n) const {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      const std::size_t index = at + static_cast<std::size_t>(little ? n - 1 - i : i);
      v = (v << 8) | (index < b.size() ? static_cast<unsigned char>(b[index]) : 0u);
    }
    return v;
  }
  // Values of one entry (SHORT or LONG), read from the entry or the offset it holds.
  std::vector<std::uint32_t> values(std::size_t entry) const {
    const std::uint32_t type = get(entry + 2, 2), count = get(entry + 4, 4);
    const int size = type == 3 ? 2 : 4;
    const std::size_t bytes = type == 3 ? 2 : 4;
    if ((type != 3 && type != 4) || count > 1000000) return {};
    const std::size_t at = std::size_t{count} * bytes <= 4 ? entry + 8 : get(entry + 8, 4);
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(get(at + std::size_t{i} * bytes, size));
    return out;
  }
};

RenderedImage readTiff(const std::string& bytes) {
  const TiffReader r{bytes, bytes[0] == 'I'};
  const std::size_t ifd = r.get(4, 4);
  std::map<std::uint32_t, std::vector<std::uint32_t>> tags;
  for (std::uint32_t i = 0, n = r.get(ifd, 2); i < n && ifd + 2 + 12 * (i + 1) <= bytes.size(); ++i)
    tags[r.get(ifd + 2 + 12 * i, 2)] = r.values(ifd + 2 + 12 * i);
  const auto one = [&](std::uint32_t tag, std::uint32_t fallback) {
    return tags.count(tag) && !tags[tag].empty() ? tags[tag][0] : fallback;
  };
  const std::uint32_t w = one(256, 0), h = one(257, 0), bits = one(258, 8), spp = one(277, 1);
  if (one(259, 1) != 1 || one(284, 1) != 1 || spp < 3 || (bits != 8 && bits != 16) || w == 0 || h == 0)
    return failed("TIFF is not uncompressed chunky 8/16-bit RGB");
  std::string data;
  const auto& offsets = tags[273];
  const auto& counts = tags[279];
  for (std::size_t i = 0; i < offsets.size() && i < counts.size(); ++i) {
    if (std::size_t{offsets[i]} + counts[i] > bytes.size()) return failed("TIFF strip beyond the end");
    data += bytes.substr(offsets[i], counts[i]);
  }
  const std::size_t bytesPerSample = bits / 8;
  if (data.size() < std::size_t{w} * h * spp * bytesPerSample) return failed("TIFF strips too short");
  RenderedImage image{w, h, std::vector<float>(std::size_t{w} * h * 3), {}};
  const TiffReader pixels{data, r.little};
  for (std::size_t p = 0; p < std::size_t{w} * h; ++p)
    for (std::size_t c = 0; c < 3; ++c) {
      const std::size_t at = (p * spp + c) * bytesPerSample;
      image.rgb[p * 3 + c] = bits == 8 ? static_cast<float>(pixels.get(at, 1)) / 255.0f
                                       : static_cast<float>(pixels.get(at, 2)) / 65535.0f;
    }
  return image;
}

}  // namespace

RenderedImage readRenderedImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 16) return failed("missing or empty: " + path);
  if (bytes.compare(0, 2, "P6") == 0) return readPpm(bytes);
  if (bytes.compare(0, 4, std::string("II*\0", 4)) == 0 || bytes.compare(0, 4, std::string("MM\0*", 4)) == 0)
    return readTiff(bytes);
  return failed("neither PPM nor TIFF: " + path);
}

}  // namespace zelvatrin::tools
