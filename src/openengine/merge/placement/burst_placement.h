#pragma once
// Places the frames of one merge job from their measured shifts and checks that together
// they form the burst's documented pattern. The first frame to arrive is the reference;
// every later one is measured against it. A frame whose shift cannot be measured (too little
// texture) is placed by its shot number instead. After the last frame the set must equal
// the pattern up to one translation, each position taken exactly once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "openengine/merge/placement/shift_estimation.h"

namespace zelvatrin::openengine {

/// The positions (half pixels) of shots [first, first + count) of a `shotCount` burst.
std::vector<FrameShift> patternPositions(std::size_t shotCount, std::size_t first,
                                         std::size_t count);

/// How the frames of a job were placed and whether they form the pattern.
class BurstPlacement {
 public:
  /// `pattern` holds the job's positions in shot order; `names` the frames' file names;
  /// `byShotNumber` places every frame by its slot without measuring.
  BurstPlacement(std::vector<FrameShift> pattern, std::vector<std::string> names,
                 bool byShotNumber = false);

  /// Places frame `frame` whose shot is `slot` in the pattern (its job position when its
  /// burst record says nothing); returns its shift relative to the reference frame.
  FrameShift place(std::size_t frame, std::size_t slot, const CfaImage& image);

  /// After every frame: "" when the shifts form the pattern, else one line naming the
  /// frames that do not fit.
  std::string check();
  /// Where the reference frame stands in the pattern (valid after a successful check).
  FrameShift referencePosition() const { return referencePosition_; }

  /// Frames placed by shot number because their shift could not be measured.
  std::size_t unmeasuredCount() const { return unmeasured_; }
  /// The frame every shift is relative to.
  std::size_t referenceFrame() const { return referenceFrame_; }
  /// Relative shift of each frame (valid once placed).
  const std::vector<FrameShift>& shifts() const { return shifts_; }

 private:
  std::vector<FrameShift> pattern_;
  std::vector<std::string> names_;
  std::vector<FrameShift> shifts_;
  std::vector<char> placed_;
  bool byShotNumber_ = false;
  std::optional<ShiftReference> reference_;
  std::size_t referenceFrame_ = 0;
  std::size_t referenceSlot_ = 0;
  std::size_t unmeasured_ = 0;
  FrameShift referencePosition_;
};

/// The pattern slot of a frame with burst record `record`, whose job starts at burst shot
/// `firstShot` (0-based) and holds `count` shots; `jobIndex` when the record is absent or
/// outside the job.
std::size_t patternSlot(const BurstRecord& record, std::size_t firstShot, std::size_t count,
                        std::size_t jobIndex);

}  // namespace zelvatrin::openengine
