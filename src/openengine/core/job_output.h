#pragma once
// What a job's output DNG says about its frames: black levels and the DNG description,
// shared by the whole-pixel and the doubled (super-resolution) jobs.

#include <array>
#include <cstdint>

#include "openengine/core/job_context.h"
#include "openengine/dng/dng_writer.h"
#include "openengine/merge/whole/pixel_shift_merge.h"

namespace zelvatrin::openengine {

/// The frame's four black levels, or the camera's (in the frame's bit depth) when the
/// frame states none.
std::array<std::uint16_t, 4> blackOf(const NefFrame& frame, const CameraParams& camera);

/// The DNG description of an output of geometry `g` from `first` and the camera;
/// `scale` is what one black-subtracted sample counts for in the stored values.
DngDescription describe(const JobContext& context, const NefFrame& first,
                        const std::array<std::uint16_t, 4>& black, const MergeGeometry& g,
                        std::uint32_t scale);

}  // namespace zelvatrin::openengine
