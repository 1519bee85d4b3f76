/*
 * Runs one merge job and writes its DNG. Doubled jobs go to runSuperResJob. Other jobs decode all
 * frames in parallel, using the first 60 percent of progress, then measure shifts and place each
 * frame with its black level. The merge is then planned and streamed in kBandRows-row bands
 * through mergeRows into DngWriter. A true progress report cancels quietly; decode and plan errors
 * are logged and writer errors go to writeError.
 */
#include "openengine/job_runner.h"

#include <algorithm>
#include <cstdio>

#include "openengine/dng/dng_writer.h"
#include "openengine/engine_log.h"
#include "openengine/job_progress.h"
#include "openengine/merge/pixel_shift_merge.h"
#include "openengine/merge/superres_merge.h"
#include "openengine/parallel/parallel_decode.h"
#include "openengine/superres_job.h"

namespace zelvatrin::openengine {
namespace {

// Shares of a job's percent: decoding dominates, merging and writing take the rest.
constexpr std::int32_t kDecodePercent = 60;
// Rows merged and written between two progress reports.
constexpr std::uint32_t kBandRows = 4 * kRowsPerStrip;

// Camera levels are on a 14-bit scale; 1008 at 12 bits becomes 1008 >> 2 = 252.
std::uint32_t levelIn(std::uint32_t level14, std::uint32_t bitsPerSample) {
  return bitsPerSample >= 14 ? level14 : level14 >> (14 - bitsPerSample);
}

std::array<std::uint16_t, 4> blackOf(const NefFrame& frame, const CameraParams& camera) {
  const auto& b = frame.blackLevel;
  // Any nonzero entry means the frame carries its own black levels; only all zeros falls back on
  // the camera value, scaled to the frame's bit depth.
  if (std::any_of(b.begin(), b.end(), [](std::uint16_t v) { return v != 0; })) return b;
  const auto fallback = static_cast<std::uint16_t>(levelIn(camera.blackLevel, frame.bitsPerSample));
  return {fallback, fallback, fallback, fallback};
}

// Moves the frame's crop into output coordinates by subtracting the merge origin, clamping its
// start inside the image and shortening it to fit. Crop left 8 with originCol 10 gives left 0. A
// zero-size crop yields an empty area.
CropArea cropInOutput(const CropArea& crop, const MergeGeometry& g) {
  if (crop.width == 0 || crop.height == 0) return {};
  const auto clampTo = [](std::int64_t v, std::uint32_t limit) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, limit));
  };
  CropArea out;
  out.left = clampTo(std::int64_t{crop.left} - g.originCol, g.width - 1);
  out.top = clampTo(std::int64_t{crop.top} - g.originRow, g.height - 1);
  out.width = std::min(crop.width, g.width - out.left);
  out.height = std::min(crop.height, g.height - out.top);
  return out;
}

// `scale` is what one black-subtracted sample counts for in the stored values.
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
  // The neutral is the reciprocal multiplier: 2.0 gives 0.5; a missing or nonpositive multiplier
  // gives 1.
  const auto neutral = [](double multiplier) { return multiplier > 0 ? 1.0 / multiplier : 1.0; };
  d.asShotNeutral = {neutral(first.whiteBalanceRed), 1.0, neutral(first.whiteBalanceBlue)};
  const double white = levelIn(context.camera.whiteLevel, first.bitsPerSample);
  // The two green CFA positions (indices 1 and 2) share one averaged black.
  const std::array<double, 3> channelBlack{static_cast<double>(black[0]),
                                           (black[1] + black[2]) / 2.0,
                                           static_cast<double>(black[3])};
  // White 16383 with black 1008 and scale 1 gives 15375; results are kept within 1..65535.
  for (std::size_t c = 0; c < 3; ++c)
    d.whiteLevel[c] = static_cast<std::uint32_t>(
        std::clamp((white - channelBlack[c]) * scale, 1.0, 65535.0));
  d.width = g.width;
  d.height = g.height;
  d.defaultCrop = cropInOutput(first.crop, g);
  d.exifEntries = first.exifEntries;
  d.tileSize = context.request.tileSize;
  d.encoderThreads = context.request.threadCount;
  return d;
}

// Passes the writer's code to the request's callback, if set, and returns false for `return`.
bool reportWriteError(const JobContext& context, int code) {
  if (context.request.writeError != nullptr) context.request.writeError(code);
  return false;
}

bool writeOutput(const JobContext& context, const std::vector<NefFrame>& frames,
                 const std::vector<PlacedFrame>& placed, const MergePlanResult& plan,
                 const std::string& writePath, JobProgress& progress) {
  const auto& g = plan.geometry;
  DngWriter writer;
  if (!writer.open(writePath, describe(context, frames.front(), placed.front().black, g, 1)))
    return reportWriteError(context, writer.errorCode());
  // One buffer sized for a full band is reused; the last band fills only its first `rows` rows.
  std::vector<std::uint16_t> band(std::size_t{kBandRows} * g.width * 3);
  for (std::uint32_t row = 0; row < g.height; row += kBandRows) {
    const std::uint32_t rows = std::min(kBandRows, g.height - row);
    mergeRows(placed, plan, row, rows, band.data());
    if (!writer.writeRows(band.data(), rows)) return reportWriteError(context, writer.errorCode());
    // Writing covers 60..100: with height 4000 and rows 0..999 done, 60 + 40·1000/4000 = 70.
    // Capping at 99 keeps 100 for after finish.
    const auto percent = kDecodePercent + static_cast<std::int32_t>(
        std::int64_t{100 - kDecodePercent} * (row + rows) / g.height);
    if (progress.report(std::min(percent, 99))) return false;
  }
  if (!writer.finish()) return reportWriteError(context, writer.errorCode());
  // The job still fails if the callback cancels on the final 100.
  return !progress.report(100);
}

}  // namespace

// Maps decoded rows onto the first `span` percent; rows are capped at the total, so span 60, 4
// frames of 4000 rows and 8000 rows decoded give 30.
std::int32_t decodePercent(std::int32_t span, std::uint64_t rowsDecoded, std::size_t frameCount,
                           const JobContext& context) {
  const std::uint64_t total = std::uint64_t{context.frameRows} * frameCount;
  if (total == 0) return 0;
  return static_cast<std::int32_t>(std::uint64_t(span) * std::min(rowsDecoded, total) / total);
}

std::uint64_t jobMemoryEstimate(const MergeJob& job, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t frame = std::uint64_t{width} * height * sizeof(std::uint16_t);
  // Without doubling, the estimate counts only the frames, decoded all together at one 16-bit
  // sample a pixel.
  if (!job.doubled) return frame * job.frames.size();  // every frame decoded at once
  // The summed output image at twice the size, three samples a pixel, and the live frames.
  const std::uint64_t cells = (2 * std::uint64_t{width} + 2 * kSuperResMarginCells) *
                              (2 * std::uint64_t{height} + 2 * kSuperResMarginCells);
  return cells * 3 * sizeof(std::uint16_t) + 3 * frame;
}

bool runJob(const JobContext& context, const MergeJob& job, const std::string& outputPath,
            const std::string& writePath) {
  // The super-resolution path reuses blackOf and describe from here.
  if (job.doubled) return runSuperResJob(context, job, outputPath, writePath, {blackOf, describe});
  JobProgress progress(context.request.progress, context.jobCount, context.jobNumber);
  // Reports 0 before any decoding so a cancel requested up front stops the job at once.
  if (progress.report(0)) return false;
  std::vector<std::string> paths;
  for (const auto& f : job.frames) paths.push_back(context.request.inputPaths[f.inputIndex]);
  std::vector<NefFrame> frames;
  const auto decoded = decodeFrames(
      context.source, paths, frames, context.request.threadCount, [&](std::uint64_t rows) {
        return progress.report(decodePercent(kDecodePercent, rows, paths.size(), context));
      });
  // A stop from progress returns false without logging.
  if (decoded.stopped) return false;
  if (!decoded.ok) return logError(decoded.error);

  // The measured shifts place the frames; they must form the job's part of the pattern.
  std::vector<FrameShift> shifts;
  if (!measureJobShifts(context, job, frames, shifts)) return false;
  std::vector<PlacedFrame> placed;
  for (std::size_t i = 0; i < frames.size(); ++i)
    placed.push_back({&frames[i].cfa, shifts[i].dRowHalf / 2, shifts[i].dColHalf / 2,
                      blackOf(frames[i], context.camera)});
  const auto plan = planMerge(placed);
  if (!plan.ok) return logError("cannot merge into " + outputPath + ": " + plan.error);
  return writeOutput(context, frames, placed, plan, writePath, progress);
}

}  // namespace zelvatrin::openengine
