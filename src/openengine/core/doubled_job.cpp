#include "openengine/core/doubled_job.h"

#include <atomic>
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <utility>

#include "openengine/common/engine_log.h"
#include "openengine/common/stage_times.h"
#include "openengine/core/handheld_job.h"
#include "openengine/core/job_output.h"
#include "openengine/core/job_progress.h"
#include "openengine/core/job_shifts.h"
#include "openengine/core/job_writer.h"
#include "openengine/merge/doubled/doubled_fallback.h"
#include "openengine/merge/doubled/doubled_merge.h"
#include "openengine/merge/doubled/doubled_motion.h"
#include "openengine/merge/lateral_ca/lateral_ca_stream.h"
#include "openengine/merge/light/doubled_gains.h"
#include "openengine/merge/light/real_scene.h"
#include "openengine/parallel/frame_stream.h"
#include "platform/fs.h"

namespace zelvatrin::openengine {
namespace {

// Shares of the job's percent: decoding and summing, then finishing and writing.
constexpr std::int32_t kAccumulatePercent = 80;
// Rows handed to the writer at a time (whole tile bands) between progress reports.
constexpr std::uint32_t kWriteRows = 512;
// Two frames alive at once, decoding or being summed: a decoder per core takes the next
// frame as soon as one is summed, so both cores decode while the sums stay short, and
// memory stays at the output image plus two frames (strips are read in small pieces),
// under the bound of the output plus three decoded frames.
constexpr std::size_t kLiveFrames = 2;

// Everything the stream's consumer needs to remember between frames.
struct Accumulation {
  const JobContext& context;
  const MergeJob& job;
  BurstPlacement placement;
  DoubledAccumulator sums;
  DoubledGains gains;
  DoubledMotion motion;
  NefFrame first;         // metadata of the job's first frame, for the DNG
  FrameShift firstShift;  // where it was summed
  bool started = false;
  std::uint32_t width = 0, height = 0;
  std::string error;
  std::size_t done = 0;
  std::vector<BurstRecord> records;
};

// The consumer's share of the stream, timed apart from the decoders working beside it.
struct ConsumerStages {
  StagePieces placing{"shifts"};
  StagePieces gains{"light gains"};
  StagePieces summing{"summing and motion"};
};

// The raw white level in the frame's own units.
std::uint32_t clipLevelOf(const JobContext& context, const NefFrame& frame) {
  const std::uint32_t white = frame.bitsPerSample >= 14
                                  ? context.camera.whiteLevel
                                  : context.camera.whiteLevel >> (14 - frame.bitsPerSample);
  return white != 0 ? white : (1u << frame.bitsPerSample) - 1;
}

// Sets up the sums for frames of `width` × `height`; false, with the reason, when memory
// is short.
bool startSums(Accumulation& a, std::uint32_t width, std::uint32_t height) {
  a.width = a.height = 0;
  if (!a.sums.start(width, height)) {
    if (a.context.request.writeError != nullptr)
      a.context.request.writeError(kEngineOutOfMemoryCode);
    return a.error = "not enough memory for the merged image", false;
  }
  a.width = width, a.height = height;
  return true;
}

bool consumeFrame(Accumulation& a, ConsumerStages& stages, std::size_t index, NefFrame& frame) {
  if (!a.error.empty()) return false;
  if (!a.started) {
    // The sums were set up at the metadata's size while the first frames decoded; a frame
    // that says otherwise now sets them up again at its own.
    if ((frame.cfa.width != a.width || frame.cfa.height != a.height) &&
        !startSums(a, frame.cfa.width, frame.cfa.height))
      return false;
    a.motion.start(frame.cfa.width, frame.cfa.height, clipLevelOf(a.context, frame));
    a.started = true;
  }
  if (frame.cfa.width != a.width || frame.cfa.height != a.height)
    return a.error = "the frames differ in size", false;
  if (index == 0) {
    // Keep the metadata without the samples.
    auto samples = std::move(frame.cfa.samples);
    a.first = frame;
    frame.cfa.samples = std::move(samples);
  }
  a.records.push_back(frame.burst);
  const FrameShift shift = stages.placing.time(
      [&] { return a.placement.place(index, patternSlot(a.job, index, frame.burst), frame.cfa); });
  const auto black = blackOf(frame, a.context.camera);
  const auto gain =
      stages.gains.time([&] { return a.gains.measure(index, frame.cfa, shift, black); });
  // A frame placed off the grid is not summed; the pattern check names it afterwards.
  stages.summing.time([&] {
    return a.sums.add(frame.cfa, shift, black, gain, frame.bitsPerSample, &a.motion,
                      &a.context.pool);
  });
  if (index == 0) a.firstShift = shift;
  // The first to arrive sets the light level: its samples stay for the others to be
  // measured against (the stream decodes the next frame into a fresh buffer).
  if (a.done == 0)
    stages.gains.time([&] {
      a.gains.keepReference(index, std::move(frame.cfa), black, clipLevelOf(a.context, frame));
    });
  ++a.done;
  return true;
}

// Where the scene moved, the merge takes the first frame alone: read once more (it was not
// kept whole while the others streamed in, to stay within three frames beside the output).
bool fillFromFirstFrame(const JobContext& context, Accumulation& a, const std::string& path,
                        const MotionMask& motion, const std::string& outputPath) {
  NefFrame first;
  const FrameReadResult read = context.source.readFrame(path, first, DecodeWatch{});
  if (!read.ok) return logError(read.error);
  if (first.cfa.width != a.width || first.cfa.height != a.height)
    return logError("cannot merge into " + outputPath + ": " + displayFileName(path) +
                    " changed during the merge");
  const PlacedFrame placed{&first.cfa, 0, 0, blackOf(first, a.context.camera)};
  blendFirstFrame(a.sums.image(), motion, placed, a.firstShift, context.pool);
  return true;
}

bool writeImage(const JobContext& context, const Accumulation& a, DoubledImage& image,
                const std::string& outputPath, const std::string& writePath,
                JobProgress& progress) {
  const NefFrame& first = a.first;
  const MergeGeometry g{image.width, image.height, image.origin.dRowHalf, image.origin.dColHalf};
  // The stored scale is the sample count per position: the sums stay exact and no
  // always-zero low bits are left for the compressed tiles to carry.
  DngDescription d = describe(context, first, blackOf(first, context.camera), g, image.scale);
  d.defaultCrop = {};
  if (first.crop.width > 0 && first.crop.height > 0) {
    const auto clampTo = [](std::int64_t v, std::uint32_t limit) {
      return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, limit));
    };
    const FrameShift base = frameShift(a.job.burstShots, a.job.frames.front().shot);
    d.defaultCrop.left = clampTo(
        2 * std::int64_t{first.crop.left} + base.dColHalf - image.origin.dColHalf, image.width - 1);
    d.defaultCrop.top = clampTo(
        2 * std::int64_t{first.crop.top} + base.dRowHalf - image.origin.dRowHalf, image.height - 1);
    d.defaultCrop.width = std::min(2 * first.crop.width, image.width - d.defaultCrop.left);
    d.defaultCrop.height = std::min(2 * first.crop.height, image.height - d.defaultCrop.top);
  }
  DngWriter writer(context.pool);
  if (!writer.open(writePath, d)) return reportWriteError(context, writer.errorCode());
  StageTimer estimating("CA estimate");
  LateralCaStream ca(context.request.caCorrection, image.rgb, image.width, image.height,
                     displayFileName(outputPath), &context.pool);
  estimating.stop();
  StagePieces correcting("rows for the writer (CA correction)");
  const OutputBands bands{image.height,
                          kWriteRows,
                          kAccumulatePercent,
                          [&](std::uint32_t row, std::uint32_t rows) {
                            return correcting.time([&] { return ca.rows(row, rows); });
                          },
                          {}};
  const StageTimer writing("write");
  return writeBands(context, writer, bands, progress);
}

}  // namespace

std::vector<std::size_t> doubledSummingOrder(std::size_t frames) {
  std::vector<std::size_t> order(frames);
  for (std::size_t i = 0; i < frames; ++i) order[i] = i;
  if (frames > 2) std::swap(order[1], order[2]);
  return order;
}

bool runDoubledPass(const JobContext& context, const MergeJob& job, const std::string& outputPath,
                    const std::string& writePath, bool byShotNumber, bool& rerunByRecords) {
  JobProgress progress(context.request.progress, context.jobCount, context.jobNumber);
  if (progress.report(0)) return false;
  const auto order = doubledSummingOrder(job.frames.size());
  std::vector<std::string> paths;
  for (const std::size_t index : order)
    paths.push_back(context.request.inputPaths[job.frames[index].inputIndex]);
  Accumulation a{context,
                 job,
                 BurstPlacement(jobPattern(job), jobFrameNames(context, job), byShotNumber),
                 {},
                 DoubledGains(job.frames.size()),
                 {},
                 {},
                 {},
                 false,
                 0,
                 0,
                 {},
                 0,
                 {}};
  std::atomic<std::uint64_t> rows{0};
  const auto percentDone = [&] {
    return decodePercent(kAccumulatePercent, rows.load(), paths.size(), context);
  };
  StageTimer streaming("decode and sum");
  ConsumerStages stages;
  // The summed image is a gigabyte at full size: its first touch overlaps the first decodes.
  const auto startEarly = [&] {
    if (context.frameColumns == 0 || context.frameRows == 0) return;
    const StageTimer clearing("sums set up beside the first decodes");
    startSums(a, context.frameColumns, context.frameRows);
  };
  const DecodeOutcome streamed = streamFrames(
      context.source, paths, context.pool, {kLiveFrames, &rows},
      [&](std::size_t k, NefFrame& frame) { return consumeFrame(a, stages, order[k], frame); },
      [&] { return progress.report(percentDone()); }, startEarly);
  streaming.stop();
  if (!a.error.empty()) return logError("cannot merge into " + outputPath + ": " + a.error);
  if (!streamed.error.empty()) return logError(streamed.error);
  if (!streamed.ok) return false;
  warnUnmeasured(a.placement, paths.size());
  if (const auto misfit = a.placement.check(); !misfit.empty()) {
    bool handheld = false;
    const bool written =
        !byShotNumber &&
        runHandheldDoubled(context, job, misfit, writePath, progress, kAccumulatePercent, handheld);
    if (handheld) return written;
    if (byShotNumber || !fallBackOnRecords(job, a.records, misfit))
      return byShotNumber ? logError(misfit) : false;
    // The frames were summed at the measured shifts: free the sums, then decode them
    // again placed by record.
    rerunByRecords = true;
    return false;
  }
  a.gains.release();
  StageTimer finishing("finish sums");
  const auto error = a.sums.finish(a.placement.referencePosition(), a.first.bitsPerSample,
                                   context.pool, a.gains.outputFactor());
  if (!error.empty()) return logError("cannot merge into " + outputPath + ": " + error);
  finishing.stop();
  StageTimer shaping("motion mask");
  const RealSceneFindings findings{a.gains.relativeToFirst(), a.motion.mask(),
                                   a.gains.rowSpreads()};
  shaping.stop();
  if (!findings.motion.weight.empty()) {
    const StageTimer filling("first frame where it moved");
    if (!fillFromFirstFrame(context, a, paths.front(), findings.motion, outputPath)) return false;
  }
  if (const auto text = describeFindings(findings); !text.empty())
    logWarning(outputPath + ": " + text);
  writeDebugMotionMask(findings.motion, outputPath);
  return writeImage(context, a, a.sums.image(), outputPath, writePath, progress);
}

bool runDoubledJob(const JobContext& context, const MergeJob& job, const std::string& outputPath,
                   const std::string& writePath) {
  bool rerunByRecords = false;
  if (runDoubledPass(context, job, outputPath, writePath, false, rerunByRecords)) return true;
  return rerunByRecords &&
         runDoubledPass(context, job, outputPath, writePath, true, rerunByRecords);
}

}  // namespace zelvatrin::openengine
