#include "openengine/core/whole_job.h"

#include <algorithm>
#include <cstdint>

#include "openengine/common/engine_log.h"
#include "openengine/common/stage_times.h"
#include "openengine/core/job_output.h"
#include "openengine/core/job_progress.h"
#include "openengine/core/job_shifts.h"
#include "openengine/core/job_writer.h"
#include "openengine/merge/lateral_ca/lateral_ca.h"
#include "openengine/merge/light/real_scene.h"
#include "openengine/merge/whole/pixel_shift_merge.h"
#include "openengine/parallel/parallel_decode.h"
#include "platform/fs.h"

namespace zelvatrin::openengine {
namespace {

// Shares of a job's percent: decoding dominates, merging and writing take the rest.
constexpr std::int32_t kDecodePercent = 60;
// Rows merged and written between two progress reports.
constexpr std::uint32_t kBandRows = 4 * kRowsPerStrip;

bool writeOutput(const JobContext& context, const std::vector<NefFrame>& frames,
                 const std::vector<PlacedFrame>& placed, const MergePlanResult& plan,
                 const MotionMask& motion, const std::string& outputPath,
                 const std::string& writePath, JobProgress& progress) {
  const auto& g = plan.geometry;
  // Shares of the rows go to workers the encoders leave free: this thread alone merging
  // the next band took longer than both encoders compressing the current one.
  const RgbRowSource merged = [&](std::uint32_t first, std::uint32_t rows, std::uint16_t* out) {
    context.pool.forRowShares(rows, [&](std::uint32_t from, std::uint32_t to) {
      std::uint16_t* share = out + std::size_t{from} * g.width * 3;
      mergeRows(placed, plan, first + from, to - from, share);
      blendReferenceFrame(placed, plan, motion, first + from, to - from, share);
    });
  };
  // Lateral CA is measured once on the merged image and removed band by band.
  StageTimer caTime("CA estimate");
  const auto ca = context.request.caCorrection
                      ? estimateLateralCa(g.width, g.height, merged, CaRadialTerms::linearOnly, 1,
                                          &context.pool)
                      : LateralCaModel{};
  caTime.stop();
  if (ca.active()) logNote(displayFileName(outputPath) + ": " + describeLateralCa(ca));
  if (const auto doubt = describeLateralCaDoubt(ca); !doubt.empty())
    logNote(displayFileName(outputPath) + ": " + doubt);
  LateralCaCorrector corrector(ca, merged);
  DngWriter writer(context.pool);
  if (!writer.open(writePath, describe(context, frames.front(), placed.front().black, g, 1)))
    return reportWriteError(context, writer.errorCode());
  StagePieces merging(ca.active() ? "merge and CA correction" : "merge");
  const auto produce = [&](std::uint32_t first, std::uint32_t rows, std::uint16_t* out) {
    merging.time([&] {
      if (ca.active())
        corrector.correctRows(first, rows, out);
      else
        merged(first, rows, out);
    });
  };
  // The next band is merged on this thread while the encoders work on the current one.
  std::vector<std::uint16_t> band(std::size_t{kBandRows} * g.width * 3), next(band.size());
  bool nextReady = false;
  const OutputBands bands{g.height, kBandRows, kDecodePercent,
                          [&](std::uint32_t first, std::uint32_t rows) {
                            if (nextReady)
                              band.swap(next), nextReady = false;
                            else
                              produce(first, rows, band.data());
                            return static_cast<const std::uint16_t*>(band.data());
                          },
                          [&](std::uint32_t first, std::uint32_t rows) {
                            produce(first, rows, next.data()), nextReady = true;
                          }};
  const StageTimer writing("merge and write");
  return writeBands(context, writer, bands, progress);
}

// Evens out the frames' light (bands along the rows in the frames themselves) and finds
// motion; says so in one line when either happened.
MotionMask examineFrames(const JobContext& context, std::vector<NefFrame>& frames,
                         std::vector<PlacedFrame>& placed, const MergePlanResult& plan,
                         const std::string& outputPath) {
  const NefFrame& first = frames.front();
  std::vector<CfaImage*> images;
  for (NefFrame& frame : frames) images.push_back(&frame.cfa);
  const std::uint32_t white = first.bitsPerSample >= 14
                                  ? context.camera.whiteLevel
                                  : context.camera.whiteLevel >> (14 - first.bitsPerSample);
  auto findings = examineRealScene(
      placed, plan, white != 0 ? white : (1u << first.bitsPerSample) - 1, context.pool, images);
  if (const auto text = describeFindings(findings); !text.empty())
    logWarning(outputPath + ": " + text);
  writeDebugMotionMask(findings.motion, outputPath);
  return std::move(findings.motion);
}

}  // namespace

bool runWholeJob(const JobContext& context, const MergeJob& job, const std::string& outputPath,
                 const std::string& writePath) {
  JobProgress progress(context.request.progress, context.jobCount, context.jobNumber);
  if (progress.report(0)) return false;
  std::vector<std::string> paths;
  for (const auto& f : job.frames) paths.push_back(context.request.inputPaths[f.inputIndex]);
  std::vector<NefFrame> frames;
  StageTimer decoding("decode");
  const auto decoded =
      decodeFrames(context.source, paths, frames, context.pool, [&](std::uint64_t rows) {
        return progress.report(decodePercent(kDecodePercent, rows, paths.size(), context));
      });
  if (decoded.stopped) return false;
  if (!decoded.ok) return logError(decoded.error);
  decoding.stop();

  // The measured shifts place the frames; they must form the job's part of the pattern.
  std::vector<FrameShift> shifts;
  StageTimer measuring("shifts");
  HandheldFinding handheld;
  if (!measureJobShifts(context, job, frames, shifts, &handheld)) return false;
  measuring.stop();
  if (handheld.handheld)
    return writeHandheldOutput(context, frames, handheld, 1, writePath, progress, kDecodePercent);
  std::vector<PlacedFrame> placed;
  for (std::size_t i = 0; i < frames.size(); ++i)
    placed.push_back({&frames[i].cfa, shifts[i].dRowHalf / 2, shifts[i].dColHalf / 2,
                      blackOf(frames[i], context.camera)});
  const auto plan = planMerge(placed);
  if (!plan.ok) return logError("cannot merge into " + outputPath + ": " + plan.error);
  const MotionMask motion = examineFrames(context, frames, placed, plan, outputPath);
  return writeOutput(context, frames, placed, plan, motion, outputPath, writePath, progress);
}

}  // namespace zelvatrin::openengine
