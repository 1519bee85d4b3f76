/*
 * Decodes a binary PPM into linear-light floats and area-resamples it onto a cell grid.
 * readScenePhoto loads the whole file and hands the bytes to parseScenePhoto. parseScenePhoto
 * reads the three header numbers with headerNumber, checks the limits and the sample count, and
 * maps each code through an sRGB-to-linear table. resamplePhoto uses one pixels-per-cell factor
 * for both axes, builds a Span list per axis, and applies the horizontal weights to every photo
 * row before the vertical ones.
 */
#include "tools/burst_generator/scene_photo.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <fstream>
#include <iterator>

#include "platform/text.h"

namespace zelvatrin::burstgen {
namespace {

// Limit on width × height, 2^28 pixels, which also keeps the later width × height × 3 × 2 byte
// count far from overflowing 64 bits.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

// The sRGB decoding curve on a 0..1 value: 0.5 becomes about 0.214.
double srgbToLinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Reads one header number after whitespace and comments; false past the end or on
// anything that is not a decimal number.
bool headerNumber(const std::vector<std::uint8_t>& bytes, std::size_t& at, std::uint64_t& value) {
  for (;;) {
    while (at < bytes.size() && std::isspace(bytes[at])) ++at;
    if (at < bytes.size() && bytes[at] == '#') {
      while (at < bytes.size() && bytes[at] != '\n') ++at;
      continue;
    }
    break;
  }
  const std::size_t start = at;
  value = 0;
  // At most nine digits, so a value stays below 10^9; a tenth digit leaves `at` on a digit and the
  // whitespace check fails.
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && at - start < 9)
    value = value * 10 + (bytes[at++] - '0');
  // A number needs at least one digit and a whitespace byte after it; digits that run to the end
  // of the bytes fail.
  return at > start && at < bytes.size() && std::isspace(bytes[at]);
}

// One axis of the resampling: for each cell, the photo pixels it covers and their weights.
struct Span {
  std::uint32_t first = 0;
  std::vector<double> weights;
};

std::vector<Span> spans(std::uint32_t cells, double pixelsPerCell, double origin,
                        std::uint32_t pixels) {
  std::vector<Span> out(cells);
  for (std::uint32_t c = 0; c < cells; ++c) {
    // Cell c spans [origin + c × pixelsPerCell, origin + (c + 1) × pixelsPerCell) in photo pixels,
    // clamped to the photo.
    const double from = std::clamp(origin + c * pixelsPerCell, 0.0, double(pixels));
    const double to = std::clamp(origin + (c + 1) * pixelsPerCell, from, double(pixels));
    const auto first = std::min(static_cast<std::uint32_t>(from), pixels - 1);
    out[c].first = first;
    // A cell that rounding left without width takes the pixel it starts in.
    if (!(to > from)) {
      out[c].weights.push_back(1.0);
      continue;
    }
    // Each covered pixel is weighted by its overlap over the cell width, so the weights sum to 1.
    // For photo width 6 onto 2 cells, pixelsPerCell is 2 and origin 1; cell 0 covers [1, 3) and
    // takes pixels 1 and 2 at 0.5 each.
    for (std::uint32_t p = first; p < pixels && p < to; ++p)
      out[c].weights.push_back((std::min(to, p + 1.0) - std::max(from, double(p))) / (to - from));
  }
  return out;
}

}  // namespace

std::optional<ScenePhoto> parseScenePhoto(const std::vector<std::uint8_t>& bytes,
                                          std::string& error) {
  // Starts just past the "P6" magic.
  std::size_t at = 2;
  std::uint64_t width = 0, height = 0, maxValue = 0;
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6' || !headerNumber(bytes, at, width) ||
      !headerNumber(bytes, at, height) || !headerNumber(bytes, at, maxValue)) {
    error = "not a binary PPM (P6)";
    return std::nullopt;
  }
  // Skips exactly the one whitespace byte headerNumber stopped on; any further whitespace would be
  // read as sample data.
  ++at;  // the single whitespace before the samples
  if (width == 0 || height == 0 || width * height > kMaxPixels || maxValue == 0 ||
      maxValue > 65535) {
    error = "unsupported PPM size or maximum value";
    return std::nullopt;
  }
  // Maxima above 255 mean two bytes a sample, high byte first.
  const std::uint64_t sampleBytes = maxValue > 255 ? 2 : 1;
  // Extra bytes after the samples are ignored; headerNumber left `at` below the size before the
  // increment, so the subtraction does not wrap.
  if (bytes.size() - at < width * height * 3 * sampleBytes) {
    error = "PPM shorter than its header says";
    return std::nullopt;
  }
  // A table from code to linear light: at most 65536 entries instead of a pow per sample.
  std::vector<float> linear(maxValue + 1);
  for (std::uint64_t v = 0; v <= maxValue; ++v)
    linear[v] = static_cast<float>(srgbToLinear(double(v) / double(maxValue)));
  ScenePhoto photo;
  photo.width = static_cast<std::uint32_t>(width);
  photo.height = static_cast<std::uint32_t>(height);
  photo.rgb.resize(width * height * 3);
  for (std::size_t i = 0; i < photo.rgb.size(); ++i) {
    const std::size_t p = at + i * sampleBytes;
    const std::uint32_t code =
        sampleBytes == 2 ? std::uint32_t{bytes[p]} << 8 | bytes[p + 1] : bytes[p];
    // Codes above maxValue are clamped to the table's last entry.
    photo.rgb[i] = linear[std::min<std::uint64_t>(code, maxValue)];
  }
  return photo;
}

std::optional<ScenePhoto> readScenePhoto(const std::string& utf8Path, std::string& error) {
  // The whole file is read into memory before parsing.
  std::ifstream in(pathFromUtf8(utf8Path), std::ios::binary);
  if (!in) {
    error = "cannot read " + utf8Path;
    return std::nullopt;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  auto photo = parseScenePhoto(bytes, error);
  // Prefixes the parser's reason with the path.
  if (!photo) error = utf8Path + ": " + error;
  return photo;
}

std::vector<float> resamplePhoto(const ScenePhoto& photo, std::uint32_t widthCells,
                                 std::uint32_t heightCells) {
  // Photo pixels per grid cell, the same on both axes; the longer side overhangs.
  const double pixelsPerCell =
      std::min(double(photo.width) / widthCells, double(photo.height) / heightCells);
  // The smaller ratio fits the tighter axis exactly: a 6 × 2 photo onto 2 × 1 cells gives min(3,
  // 2) = 2, so one pixel is cropped on each side horizontally. The origins are never negative,
  // because cells × pixelsPerCell never exceeds the photo's extent.
  const auto across =
      spans(widthCells, pixelsPerCell, (photo.width - widthCells * pixelsPerCell) / 2, photo.width);
  const auto down = spans(heightCells, pixelsPerCell,
                          (photo.height - heightCells * pixelsPerCell) / 2, photo.height);
  // Horizontal pass into every photo row, then the vertical one.
  std::vector<float> rows(std::size_t{photo.height} * widthCells * 3);
  // The rows buffer keeps the full photo height but is already narrowed to the grid's columns, so
  // the vertical pass can read it by photo row.
  for (std::uint32_t y = 0; y < photo.height; ++y)
    for (std::uint32_t c = 0; c < widthCells; ++c)
      for (std::size_t ch = 0; ch < 3; ++ch) {
        double sum = 0;
        for (std::size_t k = 0; k < across[c].weights.size(); ++k)
          sum += across[c].weights[k] *
                 photo.rgb[(std::size_t{y} * photo.width + across[c].first + k) * 3 + ch];
        rows[(std::size_t{y} * widthCells + c) * 3 + ch] = static_cast<float>(sum);
      }
  std::vector<float> out(std::size_t{heightCells} * widthCells * 3);
  // Each output cell mixes the rows its vertical span covers, starting at down[r].first.
  for (std::uint32_t r = 0; r < heightCells; ++r)
    for (std::size_t i = 0; i < std::size_t{widthCells} * 3; ++i) {
      double sum = 0;
      for (std::size_t k = 0; k < down[r].weights.size(); ++k)
        sum += down[r].weights[k] * rows[(down[r].first + k) * std::size_t{widthCells} * 3 + i];
      out[std::size_t{r} * widthCells * 3 + i] = static_cast<float>(sum);
    }
  return out;
}

}  // namespace zelvatrin::burstgen
