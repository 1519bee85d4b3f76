#pragma once
// One doubled output (16 or 32 frames over the half-pixel phases): frames are decoded on
// worker threads and summed into the output as each arrives, measured against the first
// to arrive, so that at most three decoded frames live beside the output image. Once all
// are in, their shifts must form the pattern; then the image is finished and written.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "openengine/core/job_context.h"
#include "openengine/dng/dng_writer.h"
#include "openengine/merge/placement/job_plan.h"
#include "openengine/merge/placement/shift_pattern.h"
#include "openengine/merge/whole/pixel_shift_merge.h"

namespace zelvatrin::openengine {

/// Merges the doubled `job` into the DNG at `writePath` (the staged file of `outputPath`,
/// which messages name); false after a failure (reported on stderr or through the
/// write-error callback) or a cancellation.
bool runDoubledJob(const JobContext& context, const MergeJob& job, const std::string& outputPath,
                   const std::string& writePath);

/// The order a doubled job of `frames` frames decodes and sums them in (job indexes),
/// fixed so that every run gives the same output: the first (the reference), then the
/// third, which shares samples with it (a diagonal pixel away) and so measures the noise
/// model that the frames a pixel away need, then the rest in shot order.
std::vector<std::size_t> doubledSummingOrder(std::size_t frames);

}  // namespace zelvatrin::openengine
