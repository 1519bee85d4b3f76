#include "openengine/merge/lateral_ca/lateral_ca.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "openengine/merge/lateral_ca/lateral_ca_blocks.h"

namespace zelvatrin::openengine {
namespace {

// At most this many blocks across and down: enough to fit a smooth model, while the
// rows read for them stay a small part of the image.
constexpr std::uint32_t kMaxBlockColumns = 24;
constexpr std::uint32_t kMaxBlockRows = 12;
// A block fit whose corner displacement is known to within this standard error (pixels)
// stands: the blocks follow green closely and agree. Less certain, the blocks are few or
// scattered by coloured detail, which pulls their fit towards zero, and the edge search
// decides where it finds lens CA (it does not reach the blocks' precision where they are
// good: on block centres only, it may fall up to 0.2 px short in small frames).
constexpr double kMaxBlockSigma = 0.07;

// Window origins spread evenly from one edge to the other.
std::vector<std::uint32_t> windowOrigins(std::uint32_t size, std::uint32_t maxCount) {
  const std::uint32_t count = std::min(maxCount, size / kCaBlockSide);
  std::vector<std::uint32_t> origins;
  for (std::uint32_t i = 0; i < count; ++i)
    origins.push_back(count == 1 ? (size - kCaWindowSide) / 2
                                 : static_cast<std::uint32_t>(std::uint64_t{size - kCaWindowSide} *
                                                              i / (count - 1)));
  return origins;
}

// One window's plane `channel` from a band of interleaved RGB rows starting at its top.
std::vector<float> windowPlane(const std::vector<std::uint16_t>& band, std::uint32_t width,
                               std::uint32_t left, int channel) {
  std::vector<float> plane(std::size_t{kCaWindowSide} * kCaWindowSide);
  for (std::uint32_t y = 0; y < kCaWindowSide; ++y)
    for (std::uint32_t x = 0; x < kCaWindowSide; ++x)
      plane[std::size_t{y} * kCaWindowSide + x] =
          band[(std::size_t{y} * width + left + x) * 3 + static_cast<std::size_t>(channel)];
  return plane;
}

// How well green's detail in the window at `left` pins a shift in both directions: the
// smaller eigenvalue of its structure tensor (sampled every other pixel).
double detailScore(const std::vector<std::uint16_t>& band, std::uint32_t width,
                   std::uint32_t left) {
  double xx = 0, xy = 0, yy = 0;
  const auto green = [&](std::uint32_t y, std::uint32_t x) {
    return double(band[(std::size_t{y} * width + left + x) * 3 + 1]);
  };
  for (std::uint32_t y = kCaBlockMargin; y < kCaBlockMargin + kCaBlockSide; y += 2)
    for (std::uint32_t x = kCaBlockMargin; x < kCaBlockMargin + kCaBlockSide; x += 2) {
      const double gx = green(y, x + 1) - green(y, x - 1), gy = green(y + 1, x) - green(y - 1, x);
      xx += gx * gx, xy += gx * gy, yy += gy * gy;
    }
  const double half = (xx + yy) / 2;
  return half - std::sqrt(std::max(half * half - (xx * yy - xy * xy), 0.0));
}

// Where large frames leave room between the evenly spread windows, the window is moved
// (within its own share of the row) to where green has the most detail: big flat areas
// would otherwise leave most blocks without anything to measure.
std::uint32_t detailedLeft(const std::vector<std::uint16_t>& band, std::uint32_t width,
                           std::uint32_t left, std::uint32_t spacing) {
  constexpr std::uint32_t kStep = kCaWindowSide / 2;
  const std::uint32_t reach = spacing / 2 > kStep ? (spacing / 2 - kStep) / kStep * kStep : 0;
  std::uint32_t best = left;
  double bestScore = detailScore(band, width, left);
  for (std::uint32_t offset = kStep; offset <= reach; offset += kStep)
    for (const std::int64_t candidate :
         {std::int64_t{left} - offset, std::int64_t{left} + offset}) {
      if (candidate < 0 || candidate + kCaWindowSide > width) continue;
      const double score = detailScore(band, width, static_cast<std::uint32_t>(candidate));
      if (score > bestScore) bestScore = score, best = static_cast<std::uint32_t>(candidate);
    }
  return best;
}

std::string signedPixels(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.2f px", value);
  return text;
}

}  // namespace

std::array<double, 2> caDisplacementAt(const LateralCaModel& model, int plane, double x, double y) {
  const auto& fit = model.planes[static_cast<std::size_t>(plane)];
  const auto t = caTermsAt(model.width, model.height, x, y);
  return caDisplacement(t, {fit.shiftX, fit.shiftY, fit.linear, fit.cubic});
}

LateralCaModel estimateLateralCa(std::uint32_t width, std::uint32_t height,
                                 const RgbRowSource& source, CaRadialTerms terms,
                                 double pixelsPerSensorPixel, WorkerPool* pool) {
  LateralCaModel model;
  model.width = width;
  model.height = height;
  if (width < kCaWindowSide || height < kCaWindowSide) return model;
  const auto lefts = windowOrigins(width, kMaxBlockColumns);
  const std::uint32_t spacing = lefts.size() > 1 ? lefts[1] - lefts[0] : 0;
  std::vector<std::uint16_t> band(std::size_t{kCaWindowSide} * width * 3);
  // Every window in reading order; the fits use those whose shifts were both measured.
  // The bands are read one after the other and their windows kept; the windows are then
  // measured all at once, so that the threads share one long list instead of short rows.
  std::vector<CaBlock> blocks;
  for (const std::uint32_t top : windowOrigins(height, kMaxBlockRows)) {
    source(top, kCaWindowSide, band.data());
    const std::size_t first = blocks.size();
    blocks.resize(first + lefts.size());
    forEachCaBlock(pool, lefts.size(), [&](std::size_t i) {
      const std::uint32_t left = detailedLeft(band, width, lefts[i], spacing);
      auto& block = blocks[first + i];
      block.left = left, block.top = top;
      block.x = left + kCaWindowSide / 2.0 - 0.5;
      block.y = top + kCaWindowSide / 2.0 - 0.5;
      for (int c = 0; c < 3; ++c)
        block.planes[static_cast<std::size_t>(c)] = windowPlane(band, width, left, c);
    });
  }
  // The edge strengths of a window's planes, made when a measurement or the search first
  // needs them.
  std::vector<std::array<std::vector<float>, 3>> edgePlanes(blocks.size());
  forEachCaBlock(pool, blocks.size(), [&](std::size_t i) {
    auto& block = blocks[i];
    for (std::size_t plane = 0; plane < 2; ++plane) {
      const EdgePlanes edgesOf = [&](bool green) -> const std::vector<float>& {
        const std::size_t c = green ? 1 : 2 * plane;
        if (edgePlanes[i][c].empty()) edgePlanes[i][c] = edgeStrength(block.planes[c]);
        return edgePlanes[i][c];
      };
      block.shifts[plane] = measureBlockShift(block.planes[2 * plane], block.planes[1], edgesOf);
    }
    // Only detail that red, green and blue share tells of the lens: a block where either
    // colour does not follow green is left out for both.
    if (!block.shifts[0].ok || !block.shifts[1].ok) block.shifts = {};
  });
  for (const auto& block : blocks) model.blocksMeasured += block.shifts[0].ok;
  // The edge strengths of every window, made when the search first needs them.
  std::vector<CaBlock> edgeBlocks;
  const auto edges = [&]() -> const std::vector<CaBlock>& {
    if (!edgeBlocks.empty()) return edgeBlocks;
    edgeBlocks.resize(blocks.size());
    forEachCaBlock(pool, blocks.size(), [&](std::size_t i) {
      const auto& b = blocks[i];
      edgeBlocks[i] = {b.left, b.top, b.x, b.y, {}, {}};
      for (std::size_t c = 0; c < 3; ++c)
        edgeBlocks[i].planes[c] =
            edgePlanes[i][c].empty() ? edgeStrength(b.planes[c]) : std::move(edgePlanes[i][c]);
    });
    return edgeBlocks;
  };
  for (int plane = 0; plane < 2; ++plane) {
    auto fit = fitCaPlane(blocks, plane, width, height, terms);
    if (fit.blocksKept > 0) fit = refineCaPlane(blocks, plane, fit, width, height, pool);
    fit = confirmLensCa(blocks, plane, fit, width, height, pixelsPerSensorPixel, pool);
    // The blocks' own fit stands where it is certain. Where too few blocks follow green
    // closely enough, or coloured detail scattered them, the edges decide where they find
    // lens CA; the search costs more than the blocks, so it runs only then.
    if (!fit.significant || fit.cornerSigma > kMaxBlockSigma)
      if (const auto found =
              searchCaPlane(edges(), plane, width, height, pixelsPerSensorPixel, pool);
          found.significant)
        fit = found;
    model.planes[static_cast<std::size_t>(plane)] = fit;
  }
  return model;
}

std::string describeLateralCa(const LateralCaModel& model) {
  std::string text = "lateral CA corrected:";
  const char* names[] = {" red ", ", blue "};
  for (std::size_t p = 0; p < 2; ++p) {
    text += names[p];
    text +=
        model.planes[p].significant ? signedPixels(cornerDisplacement(model.planes[p])) : "none";
  }
  text += " at the corners (";
  text += std::to_string(model.blocksMeasured);
  text += " blocks measured)";
  return text;
}

std::string describeLateralCaDoubt(const LateralCaModel& model) {
  if (model.active()) return {};
  std::string text;
  const char* names[] = {"red", "blue"};
  for (std::size_t p = 0; p < 2; ++p) {
    const auto& fit = model.planes[p];
    if (fit.doubt == nullptr) continue;
    text += text.empty() ? "lateral CA not corrected: " : "; ";
    text += names[p];
    text += ' ';
    text += signedPixels(cornerDisplacement(fit));
    text += " at the corners left: ";
    text += fit.doubt;
  }
  return text;
}

}  // namespace zelvatrin::openengine
