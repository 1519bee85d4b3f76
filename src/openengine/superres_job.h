#pragma once
// One doubled output (16 or 32 frames over the half-pixel phases): frames are decoded on
// worker threads and summed into the output as each arrives, measured against the first
// to arrive, so that at most three decoded frames live beside the output image. Once all
// are in, their shifts must form the pattern; then the image is finished and written.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "openengine/dng/dng_writer.h"
#include "openengine/job_runner.h"
#include "openengine/merge/pixel_shift_merge.h"
#include "openengine/merge/shift_pattern.h"

namespace zelvatrin::openengine {

/// The pieces of the whole-pixel job runner a doubled job shares.
struct SuperResHooks {
  std::array<std::uint16_t, 4> (*blackOf)(const NefFrame& frame, const CameraParams& camera);
  DngDescription (*describe)(const JobContext& context, const NefFrame& first,
                             const std::array<std::uint16_t, 4>& black, const MergeGeometry& g,
                             std::uint32_t scale);
};

/// Merges the doubled `job` into the DNG at `writePath` (the staged file of `outputPath`,
/// which messages name); false after a failure (reported on stderr or through the
/// write-error callback) or a cancellation.
bool runSuperResJob(const JobContext& context, const MergeJob& job, const std::string& outputPath,
                    const std::string& writePath, const SuperResHooks& hooks);

/// Measures the shifts of a whole-pixel job's decoded `frames` against its first frame and
/// checks them against the pattern; false after a refusal (one line on stderr).
bool measureJobShifts(const JobContext& context, const MergeJob& job,
                      const std::vector<NefFrame>& frames, std::vector<FrameShift>& shifts);

}  // namespace zelvatrin::openengine
