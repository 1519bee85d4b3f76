/*
 * Builds what an output DNG states about a job's frames: black levels, taking the camera's when a
 * frame gives none, and the DNG description with colour matrices, neutral, per-channel white
 * levels and the crop moved into output coordinates. The camera's levels are kept in 14-bit terms
 * and shifted down to each frame's bit depth.
 */
#include "openengine/core/job_output.h"

#include <algorithm>

namespace zelvatrin::openengine {
namespace {

std::uint32_t levelIn(std::uint32_t level14, std::uint32_t bitsPerSample) {
  // A 14-bit level of 16383 becomes 4095 at 12 bits; depths of 14 or more keep it unchanged.
  return bitsPerSample >= 14 ? level14 : level14 >> (14 - bitsPerSample);
}

CropArea cropInOutput(const CropArea& crop, const MergeGeometry& g) {
  if (crop.width == 0 || crop.height == 0) return {};
  const auto clampTo = [](std::int64_t v, std::uint32_t limit) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, limit));
  };
  CropArea out;
  // The corner moves by the output's origin and is clamped inside the image, so the width and
  // height subtractions below cannot wrap.
  out.left = clampTo(std::int64_t{crop.left} - g.originCol, g.width - 1);
  out.top = clampTo(std::int64_t{crop.top} - g.originRow, g.height - 1);
  out.width = std::min(crop.width, g.width - out.left);
  out.height = std::min(crop.height, g.height - out.top);
  return out;
}

}  // namespace

std::array<std::uint16_t, 4> blackOf(const NefFrame& frame, const CameraParams& camera) {
  const auto& b = frame.blackLevel;
  // Any nonzero entry means the frame stated its levels; all four zero counts as none.
  if (std::any_of(b.begin(), b.end(), [](std::uint16_t v) { return v != 0; })) return b;
  const auto fallback = static_cast<std::uint16_t>(levelIn(camera.blackLevel, frame.bitsPerSample));
  return {fallback, fallback, fallback, fallback};
}

DngDescription describe(const JobContext& context, const NefFrame& first,
                        const std::array<std::uint16_t, 4>& black, const MergeGeometry& g,
                        std::uint32_t scale) {
  DngDescription d;
  d.make = first.make;
  d.model = first.model;
  d.uniqueModel = context.camera.uniqueModel;
  d.software = context.request.software;
  d.orientation = first.orientation;
  d.colorMatrix1 = context.camera.matrixA;
  d.colorMatrix2 = context.camera.matrixD65;
  const auto neutral = [](double multiplier) { return multiplier > 0 ? 1.0 / multiplier : 1.0; };
  d.asShotNeutral = {neutral(first.whiteBalanceRed), 1.0, neutral(first.whiteBalanceBlue)};
  const double white = levelIn(context.camera.whiteLevel, first.bitsPerSample);
  const std::array<double, 3> channelBlack{
      static_cast<double>(black[0]), (black[1] + black[2]) / 2.0, static_cast<double>(black[3])};
  for (std::size_t c = 0; c < 3; ++c)
    d.whiteLevel[c] =
        static_cast<std::uint32_t>(std::clamp((white - channelBlack[c]) * scale, 1.0, 65535.0));
  d.width = g.width;
  d.height = g.height;
  d.defaultCrop = cropInOutput(first.crop, g);
  d.exifEntries = first.exifEntries;
  d.tileSize = context.request.tileSize;
  return d;
}

}  // namespace zelvatrin::openengine
