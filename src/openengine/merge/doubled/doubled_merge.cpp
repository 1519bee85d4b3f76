/*
 * Frames shifted by half pixels are summed into a buffer of cells at twice the frame's resolution,
 * framed by a margin of kMargin cells, where each cell holds one running sum per colour. The calls
 * must come in order: start sizes and zeroes the buffer, add sums each frame at its shift, and
 * finish turns the sums into the merged image. Add chooses among three paths: a plain sum, a
 * gain-scaled sum, or a sum compared with earlier frames' samples on the same cell so that
 * DoubledMotion can mark motion. Finish keeps the area every frame covers, checks that colours are
 * sampled evenly, converts the sums into scaled means and packs the rows. The list of shifts and
 * black levels in added_ connects add to priorsAt, checkCoverage and finish.
 */
#include "openengine/merge/doubled/doubled_merge.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "openengine/merge/doubled/doubled_motion.h"
#include "openengine/merge/whole/cfa_site.h"
#include "openengine/parallel/worker_pool.h"
#include "platform/large_buffer.h"

namespace zelvatrin::openengine {
namespace {

constexpr std::int32_t kMargin = kDoubledMarginCells;

// Rows [0, rows) in shares on `pool`, or all here without one.
template <typename Work>
void forRows(WorkerPool* pool, std::uint32_t rows, const Work& work) {
  if (pool != nullptr)
    pool->forRowShares(rows, work);
  else
    work(0u, rows);
}
// The gain is fixed point with kUnitGain as 1.0, so a shift by its exponent divides by it exactly,
// provided kUnitGain is a power of two.
constexpr int kGainBits = std::countr_zero(static_cast<unsigned>(kUnitGain));

// The longest run of cells [first, last) that every frame of matching parity covers.
struct CellRange {
  std::int64_t first = 0, last = 0;
};

// A frame puts pixel p of the axis on cell offset + kMargin + 2p. Example: offset 0 and 3 pixels
// fill cells kMargin, kMargin + 2 and kMargin + 4, so cell kMargin + 6 (d = 6, d / 2 = 3) is
// uncovered, while kMargin + 5 is not constrained by that frame.
CellRange coveredRange(std::int64_t cells, std::uint32_t pixels,
                       const std::vector<std::int32_t>& offsets) {
  const auto covered = [&](std::int64_t cell) {
    for (const std::int32_t offset : offsets) {
      const std::int64_t d = cell - offset - kMargin;
      // An odd d, including a negative one where % yields -1, means this frame's pixels fill the
      // other parity, so it sets no limit on this cell.
      if (d % 2 == 0 && (d < 0 || d / 2 >= pixels)) return false;
    }
    return true;
  };
  CellRange range;
  while (range.first < cells && !covered(range.first)) ++range.first;
  // The run starts at the first covered cell and stops at the first uncovered one; with no covered
  // cell, first and last both equal `cells`.
  range.last = range.first;
  while (range.last < cells && covered(range.last)) ++range.last;
  return range;
}

// A sample with its part above black scaled by its channel's gain, kept within the frame's
// bit depth (`highest`), so that the sums cannot overflow.
std::uint16_t gained(std::uint16_t raw, std::int64_t black, std::int32_t gain,
                     std::int64_t highest) {
  // Example: gain 2 × kUnitGain, black 100 and raw 600 give 100 + 1000 = 1100; a raw value below
  // black goes further below and is then clamped at 0.
  const std::int64_t scaled =
      black + (((std::int64_t{raw} - black) * gain + kUnitGain / 2) >> kGainBits);
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(scaled, 0, highest));
}

std::int64_t highestOf(std::uint32_t bitsPerSample) {
  // 14 bits give 16383; depths above 16 stay at 65535, the largest uint16.
  return (std::int64_t{1} << std::min(bitsPerSample, 16u)) - 1;
}

// Samples this close to a frame's edge are not compared: the frames summed before may not
// reach their cells (shifts stay within the margin, half a pixel a cell).
constexpr std::uint32_t kUncomparedEdge = kMargin;

// A sample and the mean of the same colour's earlier samples on its cell, black subtracted,
// and how far the higher of the two lies below the white level.
struct CellPair {
  std::int32_t priorMean = 0;
  std::int32_t value = 0;
  std::int32_t headroom = 0;
};

// False when either side reached `clip` (raw white), which noise does not explain.
bool pairOf(std::uint16_t sum, std::uint16_t sample, std::uint16_t raw, std::uint32_t priors,
            std::int64_t priorBlack, std::int32_t black, std::uint32_t clip, CellPair& pair) {
  // The raw sample is tested before gain; the sum is clipped when it reaches priors × clip, so for
  // 2 priors and clip 16000 a sum of 32000 counts as clipped.
  if (raw >= clip || sum >= std::int64_t{priors} * clip) return false;
  // The division truncates toward zero.
  pair.priorMean = static_cast<std::int32_t>((std::int64_t{sum} - priorBlack) / priors);
  pair.value = std::int32_t{sample} - black;
  pair.headroom = static_cast<std::int32_t>(clip - std::max<std::uint32_t>(sum / priors, sample));
  return true;
}

}  // namespace

bool DoubledAccumulator::start(std::uint32_t width, std::uint32_t height) {
  frameWidth_ = width;
  frameHeight_ = height;
  // The margin on both sides lets shifts of up to ±kMargin half pixels land inside the buffer.
  bufferWidth_ = 2 * width + 2 * kMargin;
  bufferHeight_ = 2 * height + 2 * kMargin;
  // Clearing added_ lets a reused accumulator start over.
  added_.clear();
  try {
    const std::size_t values = std::size_t{bufferWidth_} * bufferHeight_ * 3;
    // The old buffer is freed before reserving, so two never coexist; the page advice comes before
    // assign, so zero-filling first touches memory after the hint.
    image_.rgb = {};
    image_.rgb.reserve(values);
    adviseLargePages(image_.rgb.data(), values * sizeof(std::uint16_t));
    image_.rgb.assign(values, 0);
  } catch (const std::bad_alloc&) {
    // On failure the sizes are already set but the buffer is empty.
    return false;
  }
  return true;
}

bool DoubledAccumulator::add(const CfaImage& frame, FrameShift shift,
                             const std::array<std::uint16_t, 4>& black,
                             const std::array<std::int32_t, 3>& gain, std::uint32_t bitsPerSample,
                             DoubledMotion* motion, WorkerPool* pool) {
  const auto inside = [](std::int32_t v) { return v >= -kMargin && v <= kMargin; };
  // Shifts outside ±kMargin would write outside the buffer, and frame sizes must match start's.
  if (frame.width != frameWidth_ || frame.height != frameHeight_ || !inside(shift.dRowHalf) ||
      !inside(shift.dColHalf) || frame.samples.size() != std::size_t{frameWidth_} * frameHeight_)
    return false;
  // Earlier frames that put the same colour on this frame's cells (none without a search).
  const Priors priors = motion != nullptr ? priorsAt(shift) : Priors{};
  // Pushed after priorsAt so the frame is not compared with itself, and kept for checkCoverage and
  // finish.
  added_.push_back({shift, black});
  // If any site has an earlier sample of its colour on its cells, the compared path is taken,
  // which also applies gain.
  if (priors.count != std::array<std::uint32_t, 4>{}) {
    addCompared(frame, shift, black, gain, bitsPerSample, priors, *motion, pool);
    return true;
  }
  if (gain != std::array<std::int32_t, 3>{kUnitGain, kUnitGain, kUnitGain}) {
    addScaled(frame, shift, black, gain, bitsPerSample, pool);
    return true;
  }
  // Distinct frame rows map to distinct cell rows, so shares never write the same cells.
  forRows(pool, frameHeight_, [&](std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t r = first; r < last; ++r) {
      const std::uint16_t* in = frame.samples.data() + std::size_t{r} * frameWidth_;
      std::uint16_t* out = firstCellOf(r, shift);
      // Even and odd columns carry one colour each in this row; consecutive pixels land two
      // cells (six values) apart.
      const std::size_t even = kChannelOfSite[siteOf(r, 0)], odd = kChannelOfSite[siteOf(r, 1)] + 6;
      std::uint32_t c = 0;
      for (; c + 1 < frameWidth_; c += 2, in += 2, out += 12) {
        out[even] = static_cast<std::uint16_t>(out[even] + in[0]);
        out[odd] = static_cast<std::uint16_t>(out[odd] + in[1]);
      }
      // An odd width leaves one last even column.
      if (c < frameWidth_) out[even] = static_cast<std::uint16_t>(out[even] + in[0]);
    }
  });
  return true;
}

std::uint16_t* DoubledAccumulator::firstCellOf(std::uint32_t row, FrameShift shift) {
  // Example: row 3 with dRowHalf -1 lies on cell row kMargin + 5.
  const auto cellRow = static_cast<std::size_t>(std::int64_t{2} * row + shift.dRowHalf + kMargin);
  return image_.rgb.data() + cellRow * bufferWidth_ * 3 +
         static_cast<std::size_t>(shift.dColHalf + kMargin) * 3;
}

void DoubledAccumulator::addScaled(const CfaImage& frame, FrameShift shift,
                                   const std::array<std::uint16_t, 4>& black,
                                   const std::array<std::int32_t, 3>& gain,
                                   std::uint32_t bitsPerSample, WorkerPool* pool) {
  const std::int64_t highest = highestOf(bitsPerSample);
  forRows(pool, frameHeight_, [&](std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t r = first; r < last; ++r) {
      const std::uint16_t* in = frame.samples.data() + std::size_t{r} * frameWidth_;
      std::uint16_t* out = firstCellOf(r, shift);
      // Each pixel needs its own site lookup here, because gain depends on the channel.
      for (std::uint32_t c = 0; c < frameWidth_; ++c, out += 6) {
        const std::size_t site = siteOf(r, c), channel = kChannelOfSite[site];
        out[channel] = static_cast<std::uint16_t>(
            out[channel] + gained(in[c], black[site], gain[channel], highest));
      }
    }
  });
}

DoubledAccumulator::Priors DoubledAccumulator::priorsAt(FrameShift shift) const {
  Priors priors;
  for (std::size_t site = 0; site < 4; ++site) {
    // An inner pixel of that site (the margin is even) and the colour it records.
    const std::int64_t row = kMargin + static_cast<std::int64_t>(site / 2),
                       col = kMargin + static_cast<std::int64_t>(site % 2);
    const std::size_t channel = kChannelOfSite[site];
    for (const auto& f : added_) {
      const std::int64_t dRow = shift.dRowHalf - f.shift.dRowHalf,
                         dCol = shift.dColHalf - f.shift.dColHalf;
      if (dRow % 2 != 0 || dCol % 2 != 0) continue;  // that frame's pixels fill other cells
      // Frame f's pixel lands on the same cell when 2 × row + shift = 2 × row' + f.shift, that is,
      // when row' = row + dRow / 2.
      const std::size_t other = siteOf(row + dRow / 2, col + dCol / 2);
      if (kChannelOfSite[other] != channel) continue;
      ++priors.count[site];
      // This sum of earlier black levels is later subtracted from the cell's sum of earlier
      // samples.
      priors.black[site] += f.black[other];
    }
  }
  return priors;
}

void DoubledAccumulator::measureMissingNoise(const CfaImage& frame, FrameShift shift,
                                             const std::array<std::uint16_t, 4>& black,
                                             const std::array<std::int32_t, 3>& gain,
                                             std::uint32_t bitsPerSample, const Priors& priors,
                                             DoubledMotion& motion) {
  // A colour's noise model comes from the pairs of every few rows of the first frame
  // where one earlier sample of it lies on the cell.
  std::array<bool, 3> unmeasured{};
  // A colour is measured only where exactly one earlier sample lies on a site's cells and the
  // colour has no noise model yet.
  for (std::size_t site = 0; site < 4; ++site)
    unmeasured[kChannelOfSite[site]] |=
        priors.count[site] == 1 && !motion.hasNoiseModel(kChannelOfSite[site]);
  if (unmeasured == std::array<bool, 3>{}) return;
  const std::int64_t highest = highestOf(bitsPerSample);
  // For frames no taller than the edge this is 0, and the loop below does not run.
  const std::uint32_t lastRow = frameHeight_ - std::min(frameHeight_, kUncomparedEdge);
  const std::uint32_t lastCol = frameWidth_ - std::min(frameWidth_, kUncomparedEdge);
  std::array<NoisePairs, 3> pairs;
  for (std::uint32_t r = kUncomparedEdge; r < lastRow; r += noiseRowStep(frameHeight_)) {
    const std::uint16_t* in = frame.samples.data() + std::size_t{r} * frameWidth_;
    // Starts at the cell of column kUncomparedEdge, in step with c.
    const std::uint16_t* out = firstCellOf(r, shift) + std::size_t{kUncomparedEdge} * 6;
    for (std::uint32_t c = kUncomparedEdge; c < lastCol; ++c, out += 6) {
      const std::size_t site = siteOf(r, c), channel = kChannelOfSite[site];
      CellPair pair;
      if (unmeasured[channel] && priors.count[site] == 1 &&
          pairOf(out[channel], gained(in[c], black[site], gain[channel], highest), in[c], 1,
                 priors.black[site], black[site], motion.clipLevel(), pair))
        pairs[channel].add(pair.priorMean, pair.value);
    }
  }
  // This runs on one thread, before any of this frame's samples enter the sums it reads.
  for (std::size_t channel = 0; channel < 3; ++channel)
    if (unmeasured[channel]) motion.measureNoise(channel, pairs[channel]);
}

void DoubledAccumulator::addCompared(const CfaImage& frame, FrameShift shift,
                                     const std::array<std::uint16_t, 4>& black,
                                     const std::array<std::int32_t, 3>& gain,
                                     std::uint32_t bitsPerSample, const Priors& priors,
                                     DoubledMotion& motion, WorkerPool* pool) {
  // Must come first: the loop below decides from hasNoiseModel which colours are compared, and it
  // adds to the sums this measurement reads.
  measureMissingNoise(frame, shift, black, gain, bitsPerSample, priors, motion);
  const std::int64_t highest = highestOf(bitsPerSample);
  // With unit gains the raw sample is added unchanged, skipping gained().
  const bool unit = gain == std::array<std::int32_t, 3>{kUnitGain, kUnitGain, kUnitGain};
  const std::uint32_t clip = motion.clipLevel();
  const std::uint32_t lastRow = frameHeight_ - std::min(frameHeight_, kUncomparedEdge);
  const std::uint32_t lastCol = frameWidth_ - std::min(frameWidth_, kUncomparedEdge);
  std::array<bool, 3> compare{};
  for (std::size_t channel = 0; channel < 3; ++channel)
    compare[channel] = motion.hasNoiseModel(channel);
  forRows(pool, frameHeight_, [&](std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t r = first; r < last; ++r) {
      const std::uint16_t* in = frame.samples.data() + std::size_t{r} * frameWidth_;
      std::uint16_t* out = firstCellOf(r, shift);
      // Samples within kUncomparedEdge of any frame edge are summed but never compared.
      const bool rowCompared = r >= kUncomparedEdge && r < lastRow;
      const auto cellRow = static_cast<std::size_t>(std::int64_t{2} * r + shift.dRowHalf + kMargin);
      for (std::uint32_t c = 0; c < frameWidth_; ++c, out += 6) {
        const std::size_t site = siteOf(r, c), channel = kChannelOfSite[site];
        const std::uint16_t sample =
            unit ? in[c] : gained(in[c], black[site], gain[channel], highest);
        CellPair pair;
        // A cell is marked only when both disagree checks agree; the second one also takes the
        // local slope of the sample's own colour.
        if (rowCompared && compare[channel] && priors.count[site] != 0 && c >= kUncomparedEdge &&
            c < lastCol &&
            pairOf(out[channel], sample, in[c], priors.count[site], priors.black[site], black[site],
                   clip, pair) &&
            motion.disagree(channel, pair.priorMean, pair.value, priors.count[site],
                            pair.headroom) &&
            motion.disagree(channel, pair.priorMean, pair.value, priors.count[site], pair.headroom,
                            ownColourSlope(in + c, frameWidth_)))
          motion.mark(cellRow,
                      static_cast<std::size_t>(std::int64_t{2} * c + shift.dColHalf + kMargin));
        // Added after the comparison, so pairOf sees only the sums of earlier frames.
        out[channel] = static_cast<std::uint16_t>(out[channel] + sample);
      }
    }
  });
}

std::string DoubledAccumulator::checkCoverage(std::uint32_t bitsPerSample) {
  std::uint32_t most = 0;
  for (std::size_t k = 0; k < 16; ++k) {
    count_[k] = {};
    blackSum_[k] = {};
    // A representative cell of the class inside the covered area.
    const std::int64_t y = image_.origin.dRowHalf + static_cast<std::int64_t>(k / 4);
    const std::int64_t x = image_.origin.dColHalf + static_cast<std::int64_t>(k % 4);
    for (const auto& f : added_) {
      const std::int64_t dy = y - f.shift.dRowHalf - kMargin, dx = x - f.shift.dColHalf - kMargin;
      // A frame of the other parity on either axis puts no pixel on this cell.
      if (dy % 2 != 0 || dx % 2 != 0) continue;
      const std::size_t site = siteOf(dy / 2, dx / 2);
      ++count_[k][kChannelOfSite[site]];
      blackSum_[k][kChannelOfSite[site]] += f.black[site];
    }
    for (const auto n : count_[k]) most = std::max(most, n);
    // Returns at the first class whose counts differ from class 0.
    if (count_[k] != count_[0]) return "the shifts do not sample every colour evenly";
  }
  for (const auto n : count_[0])
    if (n == 0) return "the shifts leave a colour unsampled at some positions";
  // Example: 14-bit frames allow 65535 / 16383, so at most 4 samples per cell; 5 would reach
  // 81915.
  if (std::uint64_t{most} * ((1u << bitsPerSample) - 1) > 0xFFFF)
    return "too many samples per position for " + std::to_string(bitsPerSample) + "-bit frames";
  // The means are stored multiplied by this count, keeping the precision of the sums.
  image_.scale = most;
  return "";
}

void DoubledAccumulator::convertRows(std::uint32_t first, std::uint32_t last, std::uint32_t top,
                                     std::uint32_t left) {
  // Counts are small powers of two in every burst pattern: a shift then does the division,
  // exactly, as the rounded value is never negative there (negative ones clamp to 0).
  std::array<std::array<std::int32_t, 3>, 16> shiftOf{};
  for (std::size_t k = 0; k < 16; ++k)
    for (std::size_t ch = 0; ch < 3; ++ch) {
      const std::uint32_t n = count_[k][ch];
      // A count that is not a power of two is marked -1 and divided below.
      shiftOf[k][ch] = std::has_single_bit(n) ? std::countr_zero(n) : -1;
    }
  const std::int64_t scale = image_.scale;
  const bool scaled = factor_ != std::array<double, 3>{1.0, 1.0, 1.0};
  for (std::uint32_t y = first; y < last; ++y) {
    std::uint16_t* p = image_.rgb.data() + (std::size_t{top + y} * bufferWidth_ + left) * 3;
    for (std::uint32_t x = 0; x < image_.width; ++x, p += 3) {
      // x and y count from the first covered cell, as the representative cells in checkCoverage
      // do.
      const std::size_t k = (y % 4) * 4 + x % 4;
      for (std::size_t ch = 0; ch < 3; ++ch) {
        const std::int64_t n = count_[k][ch];
        // Example: n 2, scale 4, sum 2100 and black sum 200 give (7600 + 1) >> 1 = 3800, that is,
        // the mean 950 times 4.
        const std::int64_t rounded = (std::int64_t{p[ch]} - blackSum_[k][ch]) * scale + n / 2;
        const std::int32_t shift = shiftOf[k][ch];
        std::int64_t value = rounded <= 0 ? 0 : shift >= 0 ? rounded >> shift : rounded / n;
        // A channel factor other than 1 replaces the integer result with a rounded floating point
        // one.
        if (scaled) {
          const double exact =
              static_cast<double>((std::int64_t{p[ch]} - blackSum_[k][ch]) * scale) * factor_[ch];
          value = exact <= 0 ? 0 : std::llround(exact / static_cast<double>(n));
        }
        // The clamp at 0xFFFF keeps the result in uint16, since a factor can push it above that.
        p[ch] = static_cast<std::uint16_t>(std::min<std::int64_t>(value, 0xFFFF));
      }
    }
  }
}

std::string DoubledAccumulator::finish(FrameShift referencePosition, std::uint32_t bitsPerSample,
                                       WorkerPool& pool, const std::array<double, 3>& factor) {
  if (added_.empty()) return "no frames to merge";
  // Stored before the conversion, which reads it.
  factor_ = factor;
  std::vector<std::int32_t> rows, cols;
  for (const auto& f : added_) rows.push_back(f.shift.dRowHalf), cols.push_back(f.shift.dColHalf);
  const CellRange r = coveredRange(bufferHeight_, frameHeight_, rows);
  const CellRange c = coveredRange(bufferWidth_, frameWidth_, cols);
  // Fewer than 8 covered cells on either axis are treated as no overlap.
  if (r.last - r.first < 8 || c.last - c.first < 8) return "the frames do not overlap";
  image_.width = static_cast<std::uint32_t>(c.last - c.first);
  image_.height = static_cast<std::uint32_t>(r.last - r.first);
  // This provisional origin, a buffer cell, is what checkCoverage measures from.
  image_.origin = {static_cast<std::int32_t>(r.first), static_cast<std::int32_t>(c.first)};
  if (auto error = checkCoverage(bitsPerSample); !error.empty()) return error;

  const auto top = static_cast<std::uint32_t>(r.first), left = static_cast<std::uint32_t>(c.first);
  pool.forRowShares(image_.height, [&](std::uint32_t first, std::uint32_t last) {
    convertRows(first, last, top, left);
  });
  // Close up the rows: every destination lies at or before its source.
  const std::size_t rowValues = std::size_t{image_.width} * 3;
  // Rows move in ascending order on one thread: row y ends at or before where row y + 1's source
  // begins, so no unread source is overwritten.
  for (std::uint32_t y = 0; y < image_.height; ++y)
    std::memmove(image_.rgb.data() + y * rowValues,
                 image_.rgb.data() + (std::size_t{top + y} * bufferWidth_ + left) * 3,
                 rowValues * 2);
  image_.rgb.resize(rowValues * image_.height);
  image_.factor = factor;
  // Kept so that blendFirstFrame can find each output pixel's buffer cell, its mask block and its
  // frame position.
  image_.firstCellRow = top;
  image_.firstCellCol = left;
  // The final origin is in half pixels relative to the reference position, since the buffer's cell
  // 0 sits kMargin before a shift of 0.
  image_.origin = {static_cast<std::int32_t>(r.first) - kMargin + referencePosition.dRowHalf,
                   static_cast<std::int32_t>(c.first) - kMargin + referencePosition.dColHalf};
  return "";
}

}  // namespace zelvatrin::openengine
