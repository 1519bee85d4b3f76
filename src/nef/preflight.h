#pragma once
// Checks that a set of input frames can be merged as one pixel-shift sequence. The check
// finds facts only: the program words them for the user (app/preflight_texts.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nef/frame_inspection.h"
#include "nef_metadata/maker_note_records.h"

namespace zelvatrin {

/// The first problem found, in the order they are looked for.
enum class PreflightProblem {
  None,
  Unreadable,       // not a readable NEF
  AlreadyMerged,    // a merged .NEFX
  NotPixelShift,    // not shot in pixel-shift mode
  Not14Bit,         // raw depth other than 14 bits
  OversizedFrames,  // a declared raw size beyond any camera (tiff::RawImageLimits)
  MixedCameras,     // a model or raw size other than the reference frame's
  RepeatedFiles,    // one file named more than once
  MixedBursts,      // burst records of another burst than the reference frame's
  RepeatedShots,    // one shot of the burst given twice
  MissingShot,      // every frame recorded, a shot left out between the first and the last
};

/// One frame as a finding names it.
struct FlaggedFrame {
  std::size_t position = 0;  // 0-based among the inputs
  std::string path;          // as given
  std::string model;         // "" when the frame has none
  std::uint32_t width = 0;   // declared raw size, 0 when unknown
  std::uint32_t height = 0;
  nef_metadata::BurstRecord burst;  // `present` is false when the frame has none
  std::size_t repeats = 0;          // RepeatedFiles, RepeatedShots: the earlier position it repeats
};

/// What the check found about a sequence.
struct PreflightFinding {
  PreflightProblem problem = PreflightProblem::None;
  std::size_t frameCount = 0;
  /// Every frame the problem concerns, in input order (MissingShot: the shots around the gap).
  std::vector<FlaggedFrame> frames;
  /// MixedCameras, None: the first frame with a model (model "" when none has one);
  /// MixedBursts: the first frame with a burst record.
  FlaggedFrame reference;
  std::uint32_t missingShot = 0;  // MissingShot: the first shot left out
  bool all14Bit = false;          // every frame said 14 bits per sample
};

/// Inspects every frame at `inputPaths` and reports the first problem, or None with the
/// facts that sum the sequence up.
PreflightFinding checkPixelShiftSequence(const std::vector<std::string>& inputPaths);

}  // namespace zelvatrin
