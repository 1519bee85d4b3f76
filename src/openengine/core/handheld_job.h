#pragma once
// Bursts shot by hand: the frames lie off the pattern by whole pixels and turns, so they are
// aligned to the first frame and merged by kernel regression instead of placed by shot number.

#include <cstdint>
#include <string>
#include <vector>

#include "openengine/core/job_context.h"
#include "openengine/core/job_progress.h"
#include "openengine/merge/handheld/frame_alignment.h"
#include "openengine/merge/placement/job_plan.h"
#include "openengine/merge/placement/shift_pattern.h"
#include "openengine/raw/nef_frame.h"

namespace zelvatrin::openengine {

/// What aligning every frame to the first found.
struct HandheldFinding {
  bool handheld = false;      // the frames lie off the pattern: merge them by their poses
  bool aligned = false;       // every frame's pose was measured (else: the first frame alone)
  std::size_t unaligned = 0;  // frames whose pose could not be measured
  std::vector<FramePose> poses;
  double spreadPixels = 0;  // widest distance between two frames' positions
  double turnDegrees = 0;   // largest turn against the first frame
};

/// After the measured shifts left the pattern: aligns every frame of `frames` to the first
/// and decides whether the burst was hand-held (`recordsPlace`: the burst records place
/// every frame, which is what a tripod burst with moving content falls back on).
HandheldFinding examineHandheld(const MergeJob& job, const std::vector<NefFrame>& frames,
                                bool recordsPlace);

/// One line for stderr: the path taken and the positions' spread.
std::string describeHandheld(const HandheldFinding& finding);

/// Writes the merge of `frames` by their poses (or the first frame alone when they could
/// not be aligned) at `scale` output pixels per frame pixel.
bool writeHandheldOutput(const JobContext& context, const std::vector<NefFrame>& frames,
                         const HandheldFinding& finding, std::uint32_t scale,
                         const std::string& writePath, JobProgress& progress,
                         std::int32_t startPercent);

/// A doubled job whose streamed shifts left the pattern (`misfit` says how): decodes its
/// frames again and, when they were shot by hand, writes their merge at twice the size.
/// `handled` is false when the burst was not hand-held (nothing was written or said).
bool runHandheldDoubled(const JobContext& context, const MergeJob& job, const std::string& misfit,
                        const std::string& writePath, JobProgress& progress,
                        std::int32_t startPercent, bool& handled);

}  // namespace zelvatrin::openengine
