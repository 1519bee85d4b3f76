#include "openengine/core/job_runner.h"

#include <algorithm>
#include <cstdio>

#include "openengine/common/engine_log.h"
#include "openengine/core/job_output.h"
#include "openengine/core/job_progress.h"
#include "openengine/dng/dng_writer.h"
#include "openengine/merge/lateral_ca/lateral_ca.h"
#include "openengine/merge/whole/pixel_shift_merge.h"
#include "openengine/merge/light/real_scene.h"
#include "openengine/core/doubled_job.h"
#include "openengine/merge/doubled/doubled_merge.h"
#include "openengine/parallel/parallel_decode.h"
#include "platform/fs.h"

namespace zelvatrin::openengine {
namespace {

// Shares of a job's percent: decoding dominates, merging and writing take the rest.
constexpr std::int32_t kDecodePercent = 60;
// Rows merged and written between two progress reports.
constexpr std::uint32_t kBandRows = 4 * kRowsPerStrip;

bool reportWriteError(const JobContext& context, int code) {
  if (context.request.writeError != nullptr) context.request.writeError(code);
  return false;
}

bool writeOutput(const JobContext& context, const std::vector<NefFrame>& frames,
                 const std::vector<PlacedFrame>& placed, const MergePlanResult& plan,
                 const MotionMask& motion, const std::string& outputPath,
                 const std::string& writePath, JobProgress& progress) {
  const auto& g = plan.geometry;
  const RgbRowSource merged = [&](std::uint32_t first, std::uint32_t rows, std::uint16_t* out) {
    mergeRows(placed, plan, first, rows, out);
    blendReferenceFrame(placed, plan, motion, first, rows, out);
  };
  // Lateral CA is measured once on the merged image and removed band by band.
  const auto ca = context.request.caCorrection ? estimateLateralCa(g.width, g.height, merged)
                                               : LateralCaModel{};
  if (ca.active()) logNote(displayFileName(outputPath) + ": " + describeLateralCa(ca));
  if (const auto doubt = describeLateralCaDoubt(ca); !doubt.empty())
    logNote(displayFileName(outputPath) + ": " + doubt);
  LateralCaCorrector corrector(ca, merged);
  DngWriter writer;
  if (!writer.open(writePath, describe(context, frames.front(), placed.front().black, g, 1)))
    return reportWriteError(context, writer.errorCode());
  // The next band is merged on this thread while the encoders work on the current one.
  std::vector<std::uint16_t> band(std::size_t{kBandRows} * g.width * 3), next(band.size());
  const auto produce = [&](std::uint32_t first, std::uint32_t rows, std::uint16_t* out) {
    if (ca.active()) corrector.correctRows(first, rows, out);
    else merged(first, rows, out);
  };
  produce(0, std::min(kBandRows, g.height), band.data());
  for (std::uint32_t row = 0; row < g.height; row += kBandRows) {
    const std::uint32_t rows = std::min(kBandRows, g.height - row);
    const std::uint32_t nextRow = row + rows;
    const auto mergeNext = [&] {
      if (nextRow < g.height) produce(nextRow, std::min(kBandRows, g.height - nextRow), next.data());
    };
    if (!writer.writeRows(band.data(), rows, mergeNext)) return reportWriteError(context, writer.errorCode());
    band.swap(next);
    const auto percent = kDecodePercent + static_cast<std::int32_t>(
        std::int64_t{100 - kDecodePercent} * (row + rows) / g.height);
    if (progress.report(std::min(percent, 99))) return false;
  }
  if (!writer.finish()) return reportWriteError(context, writer.errorCode());
  return !progress.report(100);
}

// Evens out the frames' light and finds motion; says so in one line when either happened.
MotionMask examineFrames(const JobContext& context, const NefFrame& first, std::vector<PlacedFrame>& placed,
                         const MergePlanResult& plan, const std::string& outputPath) {
  const std::uint32_t white = first.bitsPerSample >= 14 ? context.camera.whiteLevel
                                                        : context.camera.whiteLevel >> (14 - first.bitsPerSample);
  auto findings = examineRealScene(placed, plan, white != 0 ? white : (1u << first.bitsPerSample) - 1,
                                   context.request.threadCount);
  if (const auto text = describeFindings(findings); !text.empty()) logWarning(outputPath + ": " + text);
  writeDebugMotionMask(findings.motion, outputPath);
  return std::move(findings.motion);
}

}  // namespace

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
  if (job.doubled) return runDoubledJob(context, job, outputPath, writePath);
  JobProgress progress(context.request.progress, context.jobCount, context.jobNumber);
  if (progress.report(0)) return false;
  std::vector<std::string> paths;
  for (const auto& f : job.frames) paths.push_back(context.request.inputPaths[f.inputIndex]);
  std::vector<NefFrame> frames;
  const auto decoded = decodeFrames(
      context.source, paths, frames, context.request.threadCount, [&](std::uint64_t rows) {
        return progress.report(decodePercent(kDecodePercent, rows, paths.size(), context));
      });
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
  const MotionMask motion = examineFrames(context, frames.front(), placed, plan, outputPath);
  return writeOutput(context, frames, placed, plan, motion, outputPath, writePath, progress);
}

}  // namespace zelvatrin::openengine
