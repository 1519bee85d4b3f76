/*
 * Places each frame of a pixel-shift burst relative to a reference and checks that the shifts form
 * the pattern. Shifts are counted in half pixels. place is called once per frame. The first frame
 * placed becomes the reference with a zero shift. A later frame takes its measured shift, or the
 * difference between its pattern position and the reference's when measureShift is undecided.
 * check should follow all placements. It tries every pattern position as the reference's origin
 * and records that position on the first perfect fit. Otherwise it reports the misfits of the best
 * origin.
 */
#include "openengine/merge/placement/burst_placement.h"

#include <algorithm>

namespace zelvatrin::openengine {
namespace {

bool sameShift(const FrameShift& a, const FrameShift& b) {
  return a.dRowHalf == b.dRowHalf && a.dColHalf == b.dColHalf;
}

FrameShift minus(const FrameShift& a, const FrameShift& b) {
  return {a.dRowHalf - b.dRowHalf, a.dColHalf - b.dColHalf};
}

std::string describeShift(const FrameShift& s) {
  // Appended piece by piece: a literal + temporary string makes GCC 12 at -O3 raise a
  // false overlap alarm inside the inlined insert.
  const auto appendHalf = [](std::string& text, std::int32_t v) {
    // Halves become text: -3 gives "-1.5" and 4 gives "2".
    const std::int32_t magnitude = v < 0 ? -v : v;
    if (v < 0) text += '-';
    text += std::to_string(magnitude / 2);
    if (magnitude % 2 != 0) text += ".5";
  };
  std::string text = "(";
  appendHalf(text, s.dRowHalf);
  text += ", ";
  appendHalf(text, s.dColHalf);
  text += ')';
  return text;
}

// Frames that find no free pattern position when the reference sits at `origin`.
std::vector<std::size_t> misfitsAt(const std::vector<FrameShift>& pattern,
                                   const std::vector<FrameShift>& shifts,
                                   const FrameShift& origin) {
  // Each pattern position takes one frame, matched greedily in frame order; a second frame landing
  // on a taken position is a misfit.
  std::vector<char> taken(pattern.size(), 0);
  std::vector<std::size_t> misfits;
  for (std::size_t i = 0; i < shifts.size(); ++i) {
    const FrameShift at{origin.dRowHalf + shifts[i].dRowHalf, origin.dColHalf + shifts[i].dColHalf};
    const auto it = std::find_if(pattern.begin(), pattern.end(),
                                 [&](const FrameShift& p) { return sameShift(p, at); });
    const auto slot = static_cast<std::size_t>(it - pattern.begin());
    if (it == pattern.end() || taken[slot]) {
      misfits.push_back(i);
    } else {
      taken[slot] = 1;
    }
  }
  return misfits;
}

}  // namespace

std::vector<FrameShift> patternPositions(std::size_t shotCount, std::size_t first,
                                         std::size_t count) {
  std::vector<FrameShift> positions;
  for (std::size_t i = first; i < first + count; ++i) positions.push_back(frameShift(shotCount, i));
  return positions;
}

std::size_t patternSlot(const BurstRecord& record, std::size_t firstShot, std::size_t count,
                        std::size_t jobIndex) {
  // Shot numbers are 1-based. With firstShot 4 and count 4, shot 6 maps to slot 1. Shots outside
  // (4, 8], or frames without a record, keep their job index.
  if (!record.present || record.shotNumber <= firstShot || record.shotNumber > firstShot + count)
    return jobIndex;
  return record.shotNumber - 1 - firstShot;
}

BurstPlacement::BurstPlacement(std::vector<FrameShift> pattern, std::vector<std::string> names,
                               bool byShotNumber)
    : pattern_(std::move(pattern)),
      names_(std::move(names)),
      shifts_(names_.size()),
      placed_(names_.size(), 0),
      byShotNumber_(byShotNumber) {}

FrameShift BurstPlacement::place(std::size_t frame, std::size_t slot, const CfaImage& image) {
  // An out-of-range slot falls to the last position; the pattern must not be empty.
  slot = std::min(slot, pattern_.size() - 1);
  placed_[frame] = 1;
  if (!reference_) {
    reference_ = byShotNumber_ ? ShiftReference{} : makeShiftReference(image);
    referenceFrame_ = frame;
    referenceSlot_ = slot;
    return shifts_[frame] = {};
  }
  const ShiftMeasurement measured = measureShift(*reference_, image);
  if (measured.decided) return shifts_[frame] = measured.shift;
  // Fallbacks are counted only when shifts were meant to be measured from the images.
  if (!byShotNumber_) ++unmeasured_;
  // Example: slot (0, 2) against reference slot (0, 0) gives (0, 2) half pixels, one pixel across.
  return shifts_[frame] = minus(pattern_[slot], pattern_[referenceSlot_]);
}

std::string BurstPlacement::check() {
  // The reference may stand at any position of the pattern: take the one most frames fit.
  std::vector<std::size_t> best;
  bool first = true;
  for (const FrameShift& origin : pattern_) {
    auto misfits = misfitsAt(pattern_, shifts_, origin);
    // The fewest misfits wins; on a tie the earlier origin stays.
    if (first || misfits.size() < best.size()) best = std::move(misfits), first = false;
    if (best.empty()) {
      referencePosition_ = origin;
      return "";
    }
  }
  std::string names;
  for (const std::size_t i : best)
    names += (names.empty() ? "" : ", ") + names_[i] + " at " + describeShift(shifts_[i]);
  return "the frames do not form the " + std::to_string(pattern_.size()) +
         "-shot pixel-shift pattern; measured shifts (rows, columns) relative to " +
         names_[referenceFrame_] + " that do not fit: " + names;
}

}  // namespace zelvatrin::openengine
