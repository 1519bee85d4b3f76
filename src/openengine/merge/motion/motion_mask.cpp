#include "openengine/merge/motion/motion_mask.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "openengine/merge/motion/mask_shapes.h"
#include "openengine/merge/motion/motion_noise.h"
#include "openengine/merge/motion/single_frame_demosaic.h"
#include "openengine/merge/whole/cfa_site.h"

namespace zelvatrin::openengine {
namespace {

// A point moved when it has company: at least this many hits in its 3 x 3 neighbourhood.
constexpr int kClusterHits = 2;
// The found motion grows by this much to cover the moving thing's quiet edges...
constexpr std::uint32_t kGrowRadius = 1;
// ...and the fallback fades into the merge over this many pixels either side of the
// grown edge: full on every point found moving, none a few pixels beyond.
constexpr std::uint32_t kSoftRadius = 2;
// Widest debug picture of the mask.
constexpr std::uint32_t kPgmWidth = 1024;

// The points whose samples disagree beyond their noise (row-major indexes, ascending),
// found in shares of rows on the pool.
std::vector<std::uint32_t> findHits(const std::vector<PlacedFrame>& frames,
                                    const MergePlanResult& plan, const NoiseModel& noise,
                                    std::uint32_t clipLevel, WorkerPool& pool) {
  const auto& g = plan.geometry;
  std::mutex mutex;
  std::vector<std::uint32_t> hits;
  pool.forRowShares(g.height, [&](std::uint32_t first, std::uint32_t last) {
    std::vector<std::uint32_t> found;
    for (std::uint32_t y = first; y < last; ++y) {
      const RowSamples row(frames, plan, y, clipLevel);
      for (std::uint32_t x = 0; x < g.width; ++x)
        if (row.disagree(x, noise)) found.push_back(y * g.width + x);
    }
    std::lock_guard lock(mutex);
    hits.insert(hits.end(), found.begin(), found.end());
  });
  std::sort(hits.begin(), hits.end());
  return hits;
}

}  // namespace

MotionMask shapeMotion(const std::vector<std::uint32_t>& sortedHits, std::uint32_t width,
                       std::uint32_t height) {
  MotionMask result;
  result.width = width;
  result.height = height;
  const auto moving = keepClustered(sortedHits, width, height, kClusterHits);
  if (moving.empty()) return result;
  // The shapes are worked out in a window around the motion, with room to grow and fade;
  // a clear ring round it makes its holes the picture's holes.
  auto window = windowAround(moving, width, height, kGrowRadius + kSoftRadius + 1);
  BinaryMask& moved = window.mask;
  dilate(moved, kGrowRadius);
  fillHoles(moved);
  const auto count = static_cast<double>(std::count(moved.bits.begin(), moved.bits.end(), 1));
  result.share = count / (static_cast<double>(width) * height);
  const auto weights = softEdges(moved, kSoftRadius);
  result.weight.assign(std::size_t{width} * height, 0);
  for (std::uint32_t y = 0; y < moved.height; ++y)
    std::copy_n(weights.data() + std::size_t{y} * moved.width, moved.width,
                result.weight.data() + std::size_t{window.top + y} * width + window.left);
  return result;
}

MotionMask detectMotion(const std::vector<PlacedFrame>& frames, const MergePlanResult& plan,
                        std::uint32_t clipLevel, WorkerPool& pool) {
  if (frames.size() < 2 || !plan.ok)
    return shapeMotion({}, plan.geometry.width, plan.geometry.height);
  const NoiseModel noise = measureNoise(frames, plan, clipLevel);
  const auto hits = findHits(frames, plan, noise, clipLevel, pool);
  return shapeMotion(hits, plan.geometry.width, plan.geometry.height);
}

void blendReferenceFrame(const std::vector<PlacedFrame>& frames, const MergePlanResult& plan,
                         const MotionMask& mask, std::uint32_t firstRow, std::uint32_t rowCount,
                         std::uint16_t* rows) {
  if (mask.weight.empty() || frames.empty()) return;
  const auto& g = plan.geometry;
  const PlacedFrame& reference = frames.front();
  for (std::uint32_t r = 0; r < rowCount; ++r) {
    const std::uint32_t y = firstRow + r;
    const std::uint8_t* weights = mask.weight.data() + std::size_t{y} * g.width;
    std::uint16_t* out = rows + std::size_t{r} * g.width * 3;
    const std::int64_t sensorRow = g.originRow + std::int64_t{y} - reference.dRow;
    for (std::uint32_t x = 0; x < g.width; ++x) {
      const std::int32_t w = weights[x];
      if (w == 0) continue;
      const auto single =
          demosaicAt(reference, sensorRow, g.originCol + std::int64_t{x} - reference.dCol);
      for (std::size_t c = 0; c < 3; ++c) {
        std::uint16_t& v = out[std::size_t{x} * 3 + c];
        const std::int32_t blended = (v * (255 - w) + single[c] * w + 127) / 255;
        v = static_cast<std::uint16_t>(std::clamp(blended, 0, 65535));
      }
    }
  }
}

std::vector<std::uint8_t> motionMaskPgm(const MotionMask& mask) {
  const std::uint32_t factor = std::max<std::uint32_t>(1, (mask.width + kPgmWidth - 1) / kPgmWidth);
  const std::uint32_t w = std::max<std::uint32_t>(1, mask.width / factor);
  const std::uint32_t h = std::max<std::uint32_t>(1, mask.height / factor);
  const std::string header = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  std::vector<std::uint8_t> pgm(header.begin(), header.end());
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t value = 0;
      for (std::uint32_t dy = 0; dy < factor && !mask.weight.empty(); ++dy)
        for (std::uint32_t dx = 0; dx < factor; ++dx) {
          const std::size_t at = std::size_t{y * factor + dy} * mask.width + x * factor + dx;
          if (at < mask.weight.size() && mask.weight[at] >= 128) value = 255;
        }
      pgm.push_back(value);
    }
  return pgm;
}

}  // namespace zelvatrin::openengine
