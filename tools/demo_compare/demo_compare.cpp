// Side-by-side picture for the demo: a crop of one raw frame demosaiced bilinearly (what a
// single exposure gives) next to the same scene crop of the pixel-shift merge, enlarged so
// that single pixels show. Writes an RGB PNG with no library (stored deflate blocks).
// Usage: demo_compare --frame F.NEF --merged M.dng --out compare.png
//                     [--origin ROW COL] [--crop SIZE] [--zoom N]
// --origin: the scene point of the merge's pixel (0, 0) relative to the frame's (8-shot
// full merge: 3 1, 4-shot: 1 1).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "openengine/merge/whole/cfa_site.h"
#include "openengine/raw/nef_frame.h"
#include "testsupport/openengine/dng_reader.h"

namespace {

using zelvatrin::openengine::NefFrame;

struct Options {
  std::string frame, merged, out;
  int originRow = 1, originCol = 1;
  int crop = 120, zoom = 4;
};

// ---- PNG: zlib stream of stored blocks, CRC-32 per chunk, Adler-32 over the data.
std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char ch : bytes) {
    crc ^= static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putBe32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void putChunk(std::string& png, const char* type, const std::string& data) {
  putBe32(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  putBe32(png, crc32(body));
}

std::string zlibStored(const std::string& raw) {
  std::string z("\x78\x01", 2);
  std::uint32_t a = 1, b = 0;
  for (const char ch : raw) {
    a = (a + static_cast<unsigned char>(ch)) % 65521;
    b = (b + a) % 65521;
  }
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    z.push_back(at + n >= raw.size() ? '\x01' : '\x00');
    z.push_back(static_cast<char>(n & 0xFF));
    z.push_back(static_cast<char>(n >> 8));
    z.push_back(static_cast<char>(~n & 0xFF));
    z.push_back(static_cast<char>((~n >> 8) & 0xFF));
    z += raw.substr(at, n);
    if (raw.empty()) break;
  }
  putBe32(z, (b << 16) | a);
  return z;
}

std::string encodePng(const std::vector<std::uint8_t>& rgb, std::uint32_t width,
                      std::uint32_t height) {
  std::string png("\x89PNG\r\n\x1a\n", 8), header, rows;
  putBe32(header, width);
  putBe32(header, height);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.push_back('\0');  // filter: none
    rows.append(reinterpret_cast<const char*>(rgb.data()) + std::size_t{y} * width * 3,
                std::size_t{width} * 3);
  }
  putChunk(png, "IHDR", header);
  putChunk(png, "IDAT", zlibStored(rows));
  putChunk(png, "IEND", "");
  return png;
}

// ---- The two crops, in the frame's linear units above black.
// Bilinear demosaic at sensor point (y, x): each colour is the mean of its samples in the
// 3 x 3 neighbourhood, which is exactly bilinear interpolation on an RGGB mosaic.
double bilinear(const NefFrame& f, int y, int x, int channel) {
  double sum = 0;
  int count = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int r = std::clamp(y + dy, 0, static_cast<int>(f.cfa.height) - 1);
      const int c = std::clamp(x + dx, 0, static_cast<int>(f.cfa.width) - 1);
      const std::size_t site = zelvatrin::openengine::siteOf(r, c);
      if (static_cast<int>(zelvatrin::openengine::kChannelOfSite[site]) != channel) continue;
      sum +=
          f.cfa.samples[static_cast<std::size_t>(r) * f.cfa.width + static_cast<std::size_t>(c)] -
          double{1.0} * f.blackLevel[site];
      ++count;
    }
  return sum / count;
}

std::uint8_t display(double linear, double gain) {
  const double v = std::clamp(linear * gain, 0.0, 1.0);
  return static_cast<std::uint8_t>(std::lround(255.0 * std::pow(v, 1.0 / 2.2)));
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--frame" && hasValue)
      o.frame = argv[++i];
    else if (a == "--merged" && hasValue)
      o.merged = argv[++i];
    else if (a == "--out" && hasValue)
      o.out = argv[++i];
    else if (a == "--crop" && hasValue)
      o.crop = std::atoi(argv[++i]);
    else if (a == "--zoom" && hasValue)
      o.zoom = std::atoi(argv[++i]);
    else if (a == "--origin" && i + 2 < argc)
      o.originRow = std::atoi(argv[++i]), o.originCol = std::atoi(argv[++i]);
    else
      return false;
  }
  return !o.frame.empty() && !o.merged.empty() && !o.out.empty() && o.crop > 0 && o.zoom > 0 &&
         o.zoom <= 16;
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: demo_compare --frame F.NEF --merged M.dng --out compare.png "
                 "[--origin ROW COL] [--crop SIZE] [--zoom N]\n");
    return 2;
  }
  NefFrame frame;
  const auto read = zelvatrin::openengine::readNefFrame(o.frame, frame);
  const auto merged = zelvatrin::openengine::testing::readDng(readWholeFile(o.merged));
  if (!read.ok || !merged.ok) {
    std::fprintf(
        stderr, "%s\n",
        !read.ok ? read.error.c_str() : ("cannot read " + o.merged + ": " + merged.error).c_str());
    return 1;
  }
  const int mw = static_cast<int>(merged.raw.numbers(256).at(0));
  const int mh = static_cast<int>(merged.raw.numbers(257).at(0));
  // The merge stores black-subtracted averages in the frame's own units.
  const double white = static_cast<double>(merged.raw.numbers(50717).at(1));
  const double gains[3] = {frame.whiteBalanceRed / white, 1.0 / white,
                           frame.whiteBalanceBlue / white};

  // The crop, in scene coordinates, centred and inside both images.
  const int size = std::min({o.crop, mw - 2, mh - 2});
  const int top = std::clamp((mh - size) / 2 + o.originRow, o.originRow, o.originRow + mh - size);
  const int left = std::clamp((mw - size) / 2 + o.originCol, o.originCol, o.originCol + mw - size);
  const int gap = 8;
  const auto width = static_cast<std::uint32_t>((2 * size) * o.zoom + gap);
  const auto height = static_cast<std::uint32_t>(size * o.zoom);
  std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3, 255);
  for (int y = 0; y < size * o.zoom; ++y)
    for (int x = 0; x < size * o.zoom; ++x) {
      const int sy = top + y / o.zoom, sx = left + x / o.zoom;
      const std::size_t m =
          (static_cast<std::size_t>(sy - o.originRow) * static_cast<std::size_t>(mw) +
           static_cast<std::size_t>(sx - o.originCol)) *
          3;
      for (int c = 0; c < 3; ++c) {
        const auto cc = static_cast<std::size_t>(c);
        rgb[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3 + cc] =
            display(bilinear(frame, sy, sx, c), gains[c]);
        rgb[(static_cast<std::size_t>(y) * width +
             static_cast<std::size_t>(x + size * o.zoom + gap)) *
                3 +
            cc] = display(merged.rawSamples[m + cc], gains[c]);
      }
    }
  std::ofstream out(o.out, std::ios::binary | std::ios::trunc);
  const std::string png = encodePng(rgb, width, height);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", o.out.c_str());
    return 1;
  }
  std::printf(
      "%s: left one frame demosaiced bilinearly, right the pixel-shift merge (%dx%d crop, %dx zoom)\n",
      o.out.c_str(), size, size, o.zoom);
  return 0;
}
