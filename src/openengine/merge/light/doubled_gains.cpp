/*
 * Keeps the first frame to arrive as a reference and, for each later frame, evens out its row
 * bands and measures its per-channel light gains against that reference before the frame is
 * summed. keepReference stores a small frame whole, or a large frame's middle plus a full-height
 * centre strip for the row measurement. measure places the reference at its kept offset and the
 * new frame at its whole-pixel shift, evens the frame's rows in place, then measures its frame
 * gains over the overlap and records them per job frame. Until keepReference runs, and after
 * release, measure returns unit gains. relativeToFirst and outputFactor restate the recorded gains
 * against job frame 0.
 */
#include "openengine/merge/light/doubled_gains.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "openengine/merge/light/row_gains.h"

namespace zelvatrin::openengine {
namespace {

// The whole pixel at or below a shift in half pixels (the half is measured apart).
std::int32_t wholePixels(std::int32_t halfPixels) {
  // Floors rather than truncates. For example, -3 gives (-4)/2 = -2, the pixel at or below -1.5,
  // and 3 gives 1; measure reads the odd half from the low bit.
  return (halfPixels >= 0 ? halfPixels : halfPixels - 1) / 2;
}

// Frames up to this size are kept whole as the reference; of larger ones the middle.
constexpr std::uint64_t kWholeReferencePixels = 4'000'000;

// The scene points both frames cover.
MergePlanResult overlapPlan(const PlacedFrame& reference, const PlacedFrame& frame) {
  // Intersects two spans on one axis; when they don't meet, end - first is negative and is clamped
  // to 0, so the plan is not ok. Reference rows 0..100 against a frame at -1 with 100 rows give
  // first 0, size 99.
  const auto overlap = [](std::int64_t firstA, std::uint32_t sizeA, std::int64_t firstB,
                          std::uint32_t sizeB) {
    const std::int64_t first = std::max(firstA, firstB),
                       end = std::min(firstA + sizeA, firstB + sizeB);
    return std::pair{first, static_cast<std::uint32_t>(std::max<std::int64_t>(0, end - first))};
  };
  const auto rows =
      overlap(reference.dRow, reference.image->height, frame.dRow, frame.image->height);
  const auto cols = overlap(reference.dCol, reference.image->width, frame.dCol, frame.image->width);
  MergePlanResult plan;
  plan.geometry = {cols.second, rows.second, static_cast<std::int32_t>(rows.first),
                   static_cast<std::int32_t>(cols.first)};
  plan.ok = plan.geometry.width > 0 && plan.geometry.height > 0;
  return plan;
}

// The middle of a large frame (even offsets keep the colour pattern), else all of it.
CfaImage keptPart(CfaImage&& image, std::int32_t& top, std::int32_t& left) {
  top = left = 0;
  if (std::uint64_t{image.width} * image.height <= kWholeReferencePixels) return std::move(image);
  // Each offset is a quarter of the side rounded down to even. A 6000 x 4000 frame keeps 3000 x
  // 2000 from row 1000, column 1500: centred, and starting on the same colour of the pattern.
  top = static_cast<std::int32_t>(image.height / 8 * 2);
  left = static_cast<std::int32_t>(image.width / 8 * 2);
  CfaImage middle{image.width / 2, image.height / 2, {}};
  middle.samples.reserve(std::size_t{middle.width} * middle.height);
  for (std::uint32_t r = 0; r < middle.height; ++r) {
    const auto row =
        image.samples.begin() +
        static_cast<std::ptrdiff_t>((std::size_t{r} + static_cast<std::size_t>(top)) * image.width +
                                    static_cast<std::size_t>(left));
    middle.samples.insert(middle.samples.end(), row, row + middle.width);
  }
  return middle;
}

// A full-height strip of an eighth of the frame's width down its centre (even columns
// keep the colour pattern).
CfaImage centreStrip(const CfaImage& image, std::int32_t& left) {
  // The width is an eighth of the frame rounded down to even, at least 2, and left centres it on
  // an even column. A width of 6000 gives 750 columns from column 2624.
  const std::uint32_t width = std::max<std::uint32_t>(image.width / 16 * 2, 2);
  left = static_cast<std::int32_t>((image.width - width) / 4 * 2);
  CfaImage strip{width, image.height, {}};
  strip.samples.reserve(std::size_t{width} * image.height);
  for (std::uint32_t r = 0; r < image.height; ++r) {
    const auto row =
        image.samples.begin() +
        static_cast<std::ptrdiff_t>(std::size_t{r} * image.width + static_cast<std::size_t>(left));
    strip.samples.insert(strip.samples.end(), row, row + width);
  }
  return strip;
}

}  // namespace

// Every job frame starts at unit gain and zero row spread, so the reference and any frame never
// measured report as recorded.
DoubledGains::DoubledGains(std::size_t frames)
    : applied_(frames, {kUnitGain, kUnitGain, kUnitGain}), rowSpreads_(frames, 0.0) {}

void DoubledGains::keepReference(std::size_t index, CfaImage&& image,
                                 const std::array<std::uint16_t, 4>& black,
                                 std::uint32_t clipLevel) {
  clipLevel_ = clipLevel;
  referenceIndex_ = index;
  referenceBlack_ = black;
  referenceWidth_ = image.width;
  referenceHeight_ = image.height;
  // Cleared first so that a small reference leaves no strip from an earlier call; rowReference
  // reads an empty strip as "use the kept part".
  rowStrip_ = {};
  if (std::uint64_t{image.width} * image.height > kWholeReferencePixels)
    rowStrip_ = centreStrip(image, rowStripLeft_);
  reference_ = keptPart(std::move(image), referenceTop_, referenceLeft_);
  // A new reference starts with no band period, so half-pixel frames skip row evening until a
  // whole-pixel frame against this reference finds one.
  bandsPeriod_ = 0;
}

PlacedFrame DoubledGains::rowReference() const {
  // An empty strip means the reference was small and kept whole at offset 0, so it serves for the
  // rows too; the strip sits at row 0 and spans every row.
  return rowStrip_.samples.empty()
             ? PlacedFrame{&reference_, referenceTop_, referenceLeft_, referenceBlack_}
             : PlacedFrame{&rowStrip_, 0, rowStripLeft_, referenceBlack_};
}

std::array<std::int32_t, 3> DoubledGains::measure(std::size_t index, CfaImage& image,
                                                  FrameShift shift,
                                                  const std::array<std::uint16_t, 4>& black) {
  std::array<std::int32_t, 3> unit{kUnitGain, kUnitGain, kUnitGain};
  // Returns unit gains, leaving image untouched, when the index is outside the job, is the
  // reference, no reference is kept, or the frame's size differs from the reference's.
  if (index >= applied_.size() || index == referenceIndex_ || reference_.samples.empty() ||
      image.width != referenceWidth_ || image.height != referenceHeight_)
    return unit;
  std::vector<PlacedFrame> pair(2);
  // The reference sits at its kept part's offset within its own frame, and the frame at its
  // whole-pixel shift, so both use the reference frame's coordinates.
  pair[0] = {&reference_, referenceTop_, referenceLeft_, referenceBlack_};
  pair[1] = {&image, wholePixels(shift.dRowHalf), wholePixels(shift.dColHalf), black};
  // An odd shift in half pixels means the frame lies half a pixel further along that axis. For
  // example, dRowHalf -3 places it at row -2 with half.row set.
  const HalfPixelStep half{(shift.dRowHalf & 1) != 0, (shift.dColHalf & 1) != 0};
  const PlacedFrame byRows = rowReference();
  const MergePlanResult rowOverlap = overlapPlan(byRows, pair[1]);
  const bool halfOff = half.row || half.col;
  // Whole-pixel frames are row-evened whenever they overlap the reference. Half-pixel frames are
  // evened only once a period is known, and then only at that period.
  if (rowOverlap.ok && (!halfOff || bandsPeriod_ > 0)) {
    const RowGains rows = measureRowGains(byRows, pair[1], rowOverlap.geometry, clipLevel_, half,
                                          halfOff ? bandsPeriod_ : 0.0);
    // Rows are evened in image itself, so the frame gains below are measured on the evened
    // samples.
    applyRowGains(rows, image, black, clipLevel_);
    if (!rows.factor.empty()) {
      rowSpreads_[index] = rows.spread;
      // The first whole-pixel frame that yields row factors fixes the period that later half-pixel
      // frames use.
      if (!halfOff && bandsPeriod_ == 0) bandsPeriod_ = rows.period;
    }
  }
  const FrameGains gains =
      measureFrameGains(pair, overlapPlan(pair[0], pair[1]), clipLevel_, half, &noise_);
  applyFrameGains(gains, pair);
  // applyFrameGains writes pair[1].gain in fixed point (kUnitGain when all gains are even); the
  // value is recorded for this job frame and returned.
  return applied_[index] = pair[1].gain;
}

FrameGains DoubledGains::relativeToFirst() const {
  FrameGains gains(applied_.size(), {1.0, 1.0, 1.0});
  if (applied_.empty()) return gains;
  for (std::size_t f = 0; f < applied_.size(); ++f)
    for (std::size_t c = 0; c < 3; ++c)
      gains[f][c] = static_cast<double>(applied_[f][c]) / applied_[0][c];
  return gains;
}

std::array<double, 3> DoubledGains::outputFactor() const {
  std::array<double, 3> factor{1.0, 1.0, 1.0};
  if (applied_.empty()) return factor;
  // The inverse of frame 0's gain: at 1.05 the sums are scaled by about 0.952, and by 1 when frame
  // 0 was summed at unit gain.
  for (std::size_t c = 0; c < 3; ++c) factor[c] = static_cast<double>(kUnitGain) / applied_[0][c];
  return factor;
}

}  // namespace zelvatrin::openengine
