#include "openengine/core/handheld_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "openengine/common/engine_log.h"
#include "openengine/core/job_output.h"
#include "openengine/core/job_shifts.h"
#include "openengine/core/job_writer.h"
#include "openengine/merge/handheld/kernel_merge.h"
#include "openengine/parallel/parallel_decode.h"

namespace zelvatrin::openengine {
namespace {

// Further than this (pixels, anywhere in the frame) from its pattern place, a frame was not
// on a tripod: the pattern's sub-pixel offsets no longer hold.
constexpr double kOffPattern = 1.0;
// Rows merged at a time, in shares over the workers.
constexpr std::uint32_t kBandRows = 256;
constexpr double kDegreesPerRadian = 57.29577951308232;

std::string fixed(double value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

}  // namespace

HandheldFinding examineHandheld(const MergeJob& job, const std::vector<NefFrame>& frames,
                                bool recordsPlace) {
  HandheldFinding finding;
  if (frames.empty()) return finding;
  const CfaImage& reference = frames.front().cfa;
  const FrameShift base = frameShift(job.burstShots, job.frames.front().shot);
  double deviation = 0, rowMin = 0, rowMax = 0, colMin = 0, colMax = 0;
  std::size_t offPattern = 0;  // frames aligned away from their pattern place
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const FramePose pose = alignToReference(reference, frames[i].cfa);
    finding.poses.push_back(pose);
    if (!pose.measured) {
      ++finding.unaligned;
      continue;
    }
    const FrameShift at = frameShift(job.burstShots, job.frames[i].shot);
    const double off =
        poseDeviation(pose, (at.dRowHalf - base.dRowHalf) / 2.0,
                      (at.dColHalf - base.dColHalf) / 2.0, reference.width, reference.height);
    deviation = std::max(deviation, off);
    if (off > kOffPattern) ++offPattern;
    rowMin = std::min(rowMin, pose.dRow), rowMax = std::max(rowMax, pose.dRow);
    colMin = std::min(colMin, pose.dCol), colMax = std::max(colMax, pose.dCol);
    finding.turnDegrees = std::max(finding.turnDegrees, std::abs(pose.radians) * kDegreesPerRadian);
  }
  finding.spreadPixels = std::hypot(rowMax - rowMin, colMax - colMin);
  finding.aligned = finding.unaligned == 0;
  // With a frame that cannot be aligned, a hand shows only in more frames off their places
  // (two at least) than frames that could not be aligned: one such frame may have matched
  // texture that defeats alignment in the wrong place. Without that the records decide when
  // they can, since content that cannot be compared (as on a tripod with moving subjects) is
  // no sign of a hand. A hand-held burst with a frame that cannot be aligned is the first frame.
  if (finding.aligned)
    finding.handheld = deviation > kOffPattern;
  else
    finding.handheld = (offPattern >= 2 && offPattern > finding.unaligned) || !recordsPlace;
  return finding;
}

std::string describeHandheld(const HandheldFinding& finding) {
  const std::string spread = "positions spread over " + fixed(finding.spreadPixels, 1) +
                             " px, turned up to " + fixed(finding.turnDegrees, 3) + " degrees";
  if (finding.aligned)
    return "hand-held burst (" + spread +
           "): every frame aligned to the first and merged by kernel regression";
  return "hand-held burst that could not be aligned (" + std::to_string(finding.unaligned) +
         " of " + std::to_string(finding.poses.size()) +
         " frames match no place on the first; the others' " + spread +
         "): writing the first frame alone, demosaiced";
}

bool writeHandheldOutput(const JobContext& context, const std::vector<NefFrame>& frames,
                         const HandheldFinding& finding, std::uint32_t scale,
                         const std::string& writePath, JobProgress& progress,
                         std::int32_t startPercent) {
  const NefFrame& first = frames.front();
  std::vector<HandheldFrame> placed;
  for (std::size_t i = 0; i < frames.size(); ++i)
    placed.push_back({&frames[i].cfa, finding.poses[i], blackOf(frames[i], context.camera)});
  const KernelMerge merge(finding.aligned ? placed : std::vector<HandheldFrame>{placed.front()},
                          scale);
  const MergeGeometry g{merge.width(), merge.height(), 0, 0};
  DngDescription d = describe(context, first, placed.front().black, g, 1);
  if (scale > 1 && first.crop.width > 0 && first.crop.height > 0) {
    d.defaultCrop.left = std::min(scale * first.crop.left, g.width - 1);
    d.defaultCrop.top = std::min(scale * first.crop.top, g.height - 1);
    d.defaultCrop.width = std::min(scale * first.crop.width, g.width - d.defaultCrop.left);
    d.defaultCrop.height = std::min(scale * first.crop.height, g.height - d.defaultCrop.top);
  }
  DngWriter writer(context.pool);
  if (!writer.open(writePath, d)) return reportWriteError(context, writer.errorCode());
  std::vector<std::uint16_t> band(std::size_t{kBandRows} * g.width * 3);
  const OutputBands bands{
      g.height,
      kBandRows,
      startPercent,
      [&](std::uint32_t row, std::uint32_t rows) {
        context.pool.forRowShares(rows, [&](std::uint32_t from, std::uint32_t to) {
          if (to == from) return;
          std::uint16_t* out = band.data() + std::size_t{from} * g.width * 3;
          if (finding.aligned)
            merge.rows(row + from, to - from, out);
          else
            firstFrameRows(placed.front(), scale, row + from, to - from, out);
        });
        return static_cast<const std::uint16_t*>(band.data());
      },
      {}};
  return writeBands(context, writer, bands, progress);
}

bool runHandheldDoubled(const JobContext& context, const MergeJob& job, const std::string& misfit,
                        const std::string& writePath, JobProgress& progress,
                        std::int32_t startPercent, bool& handled) {
  handled = false;
  std::vector<std::string> paths;
  for (const auto& f : job.frames) paths.push_back(context.request.inputPaths[f.inputIndex]);
  std::vector<NefFrame> frames;
  const auto decoded = decodeFrames(context.source, paths, frames, context.pool,
                                    [&](std::uint64_t) { return progress.report(startPercent); });
  // A failure here is the first pass's to report again on its own terms.
  if (decoded.stopped) return handled = true, false;
  if (!decoded.ok) return false;
  std::vector<BurstRecord> records;
  for (const auto& frame : frames) records.push_back(frame.burst);
  const HandheldFinding finding = examineHandheld(job, frames, recordsPlaceAll(job, records));
  if (!finding.handheld) return false;
  handled = true;
  logWarning(misfit + "; " + describeHandheld(finding));
  return writeHandheldOutput(context, frames, finding, 2, writePath, progress, startPercent);
}

}  // namespace zelvatrin::openengine
