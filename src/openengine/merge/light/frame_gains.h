#pragma once
// Light that changes between the frames of a burst (LED or fluorescent flicker, a cloud,
// a setting sun) would leave a 2 x 2 colour maze and stripes in the merge, since every
// output pixel takes its colours from different frames. Each frame's light level is
// measured against the reference frame (the first) per colour channel and evened out
// before merging.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "openengine/merge/light/reference_values.h"
#include "openengine/merge/motion/motion_noise.h"
#include "openengine/merge/whole/pixel_shift_merge.h"

namespace zelvatrin::openengine {

/// Per frame (in the order given) and channel (R, G, B): the factor that brings the frame
/// to the reference frame's light level. The reference's own factors are 1.
using FrameGains = std::vector<std::array<double, 3>>;

/// Measures the gains over the planned merge's picture: per small block of scene points
/// that is flat in both frames and clear of black and of `clipLevel` (the raw white
/// level), the ratio of the channel's mean in the reference to its mean in the frame; the
/// gain is the median ratio. (Whole-frame histograms would not do: each frame samples a
/// colour at other scene points, and fine detail makes their histograms differ.)
/// `half` says that the frames after the reference lie half a pixel further down (row) or
/// right (col) than their whole-pixel shifts (16- and 32-shot bursts): the reference is
/// then read between its pixels. In a noisy burst flat blocks are told by the burst's
/// noise model, measured from the samples the frames share; frames that share none (a
/// pixel apart) take `burstNoise` when it holds a model, and a model measured here is
/// left there for them.
FrameGains measureFrameGains(const std::vector<PlacedFrame>& frames, const MergePlanResult& plan,
                             std::uint32_t clipLevel, HalfPixelStep half = {},
                             std::optional<NoiseModel>* burstNoise = nullptr);

/// True when every gain is so close to 1 that applying it would change nothing visible.
bool gainsAreEven(const FrameGains& gains);

/// True when some gain differs from 1 by more than half a percent: worth telling.
bool gainsAreNotable(const FrameGains& gains);

/// Sets the frames' fixed-point gains (PlacedFrame::gain) from `gains`.
void applyFrameGains(const FrameGains& gains, std::vector<PlacedFrame>& frames);

/// "frame 2 R 1.031 G 1.030 B 1.029, frame 3 ..." for the frames after the first.
std::string describeGains(const FrameGains& gains);

}  // namespace zelvatrin::openengine
