#include "openengine/merge/doubled/doubled_motion.h"

#include <algorithm>
#include <bit>

#include "openengine/merge/doubled/doubled_merge.h"

namespace zelvatrin::openengine {

void DoubledMotion::start(std::uint32_t width, std::uint32_t height, std::uint32_t clipLevel) {
  // The sum buffer has the frame's pixels twice over plus the margin on every side.
  constexpr auto kMarginBlocks = static_cast<std::uint32_t>(kDoubledMarginCells);
  blocksWide_ = width + kMarginBlocks;
  blocksHigh_ = height + kMarginBlocks;
  clipLevel_ = clipLevel;
  noise_ = {};
  marks_.assign((std::size_t{blocksWide_} * blocksHigh_ + 63) / 64, 0);
}

void DoubledMotion::measureNoise(std::size_t channel, const NoisePairs& pairs) {
  if (pairs.count() >= kFewestNoisePairs) noise_[channel] = pairs.model();
}

MotionMask DoubledMotion::mask() const {
  const std::size_t blocks = std::size_t{blocksWide_} * blocksHigh_;
  std::size_t marked = 0;
  for (const auto word : marks_) marked += static_cast<std::size_t>(std::popcount(word));
  // A burst that moved nearly everywhere (a hand-held one) is the first frame throughout;
  // listing that many marks would cost more memory than the mask itself.
  if (2 * marked > blocks) {
    MotionMask all;
    all.width = blocksWide_, all.height = blocksHigh_;
    all.weight.assign(blocks, 255);
    all.share = 1.0;
    return all;
  }
  std::vector<std::uint32_t> hits;
  hits.reserve(marked);
  for (std::size_t w = 0; w < marks_.size(); ++w)
    for (std::uint64_t word = marks_[w]; word != 0; word &= word - 1)
      hits.push_back(
          static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word))));
  return shapeMotion(hits, blocksWide_, blocksHigh_);
}

}  // namespace zelvatrin::openengine
