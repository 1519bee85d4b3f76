#include "openengine/core/job_runner.h"

#include "openengine/core/doubled_job.h"
#include "openengine/core/whole_job.h"
#include "openengine/merge/doubled/doubled_merge.h"

namespace zelvatrin::openengine {

std::uint64_t jobMemoryEstimate(const MergeJob& job, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t frame = std::uint64_t{width} * height * sizeof(std::uint16_t);
  // Every frame decoded at once, and the motion mask's work (a few bytes a pixel).
  if (!job.doubled) return frame * job.frames.size() + frame * 4;
  // The summed output image at twice the size, three samples a pixel, and the live frames.
  const std::uint64_t cells = (2 * std::uint64_t{width} + 2 * kDoubledMarginCells) *
                              (2 * std::uint64_t{height} + 2 * kDoubledMarginCells);
  return cells * 3 * sizeof(std::uint16_t) + 3 * frame;
}

bool runJob(const JobContext& context, const MergeJob& job, const std::string& outputPath,
            const std::string& writePath) {
  return job.doubled ? runDoubledJob(context, job, outputPath, writePath)
                     : runWholeJob(context, job, outputPath, writePath);
}

}  // namespace zelvatrin::openengine
