/*
 * Runs one planned merge through the loaded engine and turns its result into an exit code, a
 * status file and console text. runMerge calls mergeAndReport, which prints the banner, writes a
 * first progress record, arms interrupt handling, loads the engine and calls it with a staged path
 * beside each output while a MergeCallbackScope routes progress, write errors and cancellation. A
 * false result is classified by the flags the callbacks raised; a true one is checked for missing
 * staged files and changed frames before the staged files are committed over the requested
 * outputs. Each of mergeAndReport's three returns goes through finishRun, and runMerge then calls
 * announceRunFinished so a waiting console handler may let the process end.
 */
#include "app/merge_run.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <optional>

#include "app/interrupts.h"
#include "app/outcomes.h"
#include "app/output_commit.h"
#include "app/output_side_files.h"
#include "engine/engine_call.h"
#include "engine/engine_loader.h"
#include "engine/merge_callbacks.h"
#include "platform/console.h"
#include "platform/file_guard.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "report/progress_file.h"

namespace zelvatrin {
namespace {

constexpr double kNanosecondsPerSecond = 1'000'000'000.0;
// 2^20 bytes, so 3145728 bytes prints as 3.00 MB.
constexpr double kBytesPerMegabyte = 1'048'576.0;

// The library stays loaded until the run is over, whichever way it ends.
struct EngineRelease {
  explicit EngineRelease(MergeEngine& loaded) : engine(loaded) {}
  // Also runs when loadMergeEngine fails, because release is constructed before the load is tried.
  ~EngineRelease() { releaseMergeEngine(engine); }
  EngineRelease(const EngineRelease&) = delete;
  EngineRelease& operator=(const EngineRelease&) = delete;
  MergeEngine& engine;
};

// Fixed notation with two decimals, independent of any locale.
std::string twoDecimals(double value) {
  char buffer[64];
  // Fixed with two decimals: 1.5 gives "1.50" and 0 gives "0.00"; no terminator is written, so the
  // text ends at result.ptr.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  return std::string(buffer, result.ptr);
}

// The pointers borrow from texts: the strings must outlive every use of the result, which
// mergeAndReport keeps true by holding plan.inputPaths and staged across the engine call.
std::vector<const char*> pointersTo(const std::vector<std::string>& texts) {
  std::vector<const char*> pointers;
  pointers.reserve(texts.size());
  for (const auto& text : texts) pointers.push_back(text.c_str());
  return pointers;
}

// The engine writes beside each output, under a name this run holds; the outputs
// themselves change only at the commit.
std::vector<std::string> stagedPaths(const std::vector<std::string>& outputs) {
  std::vector<std::string> staged;
  staged.reserve(outputs.size());
  // staged[i] belongs to outputs[i]; firstMissingOutput relies on this index pairing to name the
  // output the user asked for.
  for (const auto& output : outputs) staged.push_back(sideFilesOf(output).staged);
  return staged;
}

void removeStaged(const std::vector<std::string>& staged) {
  for (const auto& path : staged) removeFileOrLink(pathFromUtf8(path));
}

// An engine that says true has written every output; one that is not there as a file
// makes the merge a failed write. Named by the output the user asked for.
std::optional<std::string> firstMissingOutput(const MergePlan& plan,
                                              const std::vector<std::string>& staged) {
  for (std::size_t i = 0; i < staged.size(); ++i) {
    // Only a regular file passes: a folder, a link or nothing at all counts as missing. For
    // --split 2 -o gone.dng with only the first staged file written, i = 1 returns gone_02.dng.
    if (entryKind(pathFromUtf8(staged[i])) != EntryKind::Regular) return plan.outputPaths[i];
  }
  return std::nullopt;
}

// A frame replaced or rewritten since it was checked may have been merged half old, half
// new, or may belong to another burst.
std::optional<std::string> firstChangedFrame(const MergePlan& plan) {
  // Compares each frame's current stamp with the one recorded at planning; the bound on both sizes
  // keeps a shorter stamp list from being read past its end.
  for (std::size_t i = 0; i < plan.inputStamps.size() && i < plan.inputPaths.size(); ++i) {
    if (fileStamp(pathFromUtf8(plan.inputPaths[i])) != plan.inputStamps[i])
      return plan.inputPaths[i];
  }
  return std::nullopt;
}

std::optional<Outcome> commitFailure(const MergePlan& plan, bool force,
                                     const std::string& summary) {
  const CommitResult commit = commitOutputs(plan.outputPaths, force);
  switch (commit.kind) {
    // Committed means every staged file now sits under its output name, so there is no failure.
    case CommitResult::Kind::Committed: return std::nullopt;
    case CommitResult::Kind::OutputAppeared: return outcomeOutputExists(commit.output, summary);
    case CommitResult::Kind::Failed: break;
  }
  // The commit's error number is read in the generic category to get its text.
  const std::error_code error(commit.errorCode, std::generic_category());
  return outcomeOutputNotCommitted(commit.output, errorDescription(error), summary);
}

Outcome failureOutcome(const MergePlan& plan, const std::string& summary) {
  // Order decides the reported cause: a cancel beats a memory shortage, which beats a write error,
  // so a write error followed by a memory report ends as out of memory.
  if (cancelRequested()) return outcomeMergeCancelled(summary);
  if (memoryShortageReported()) return outcomeOutOfMemory(plan.inputCount, summary);
  if (writeErrorReported()) return outcomeOutputNotWritten(summary);
  return outcomeEngineFailed(plan.inputCount, summary);
}

std::int64_t sizeOrNone(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = fileSize(pathFromUtf8(path), error);
  // -1 means the size could not be read; formatOutputLine then leaves out the size part.
  return error ? -1 : static_cast<std::int64_t>(size);
}

}  // namespace

std::string formatMergeBanner(std::uint32_t inputCount, std::uint32_t outputCount,
                              bool caCorrection, const std::string& software) {
  return "Zelvatrin: Merging " + std::to_string(inputCount) + " .NEF frames -> " +
         std::to_string(outputCount) + " .NEFX output(s)\n" +
         "  Lateral CA Correction : " + (caCorrection ? "ON" : "OFF") + "\n" +
         "  Software TIFF Tag     : \"" + software + "\"\n";
}

std::string formatOutputLine(const std::string& outputPath, std::int64_t sizeBytes) {
  std::string line = "  -> " + outputPath;
  if (sizeBytes >= 0) {
    // 3145728 bytes gives " (3.00 MB)"; a zero-byte output gives " (0.00 MB)".
    line += " (" + twoDecimals(static_cast<double>(sizeBytes) / kBytesPerMegabyte) + " MB)";
  }
  return line + "\n";
}

std::string formatCompletionBlock(std::int64_t elapsedNanoseconds,
                                  const std::vector<std::string>& outputPaths) {
  // 1234000000 ns prints as "1.23s".
  std::string block = "[DONE] Completed in " +
                      twoDecimals(static_cast<double>(elapsedNanoseconds) / kNanosecondsPerSecond) +
                      "s:\n";
  for (const auto& output : outputPaths) block += formatOutputLine(output, sizeOrNone(output));
  return block;
}

namespace {

int mergeAndReport(const MergePlan& plan, const CommandLineOptions& options,
                   const std::string& summary) {
  const bool quiet = options.quiet;
  const std::vector<const char*> inputPointers = pointersTo(plan.inputPaths);
  const auto outputCount = static_cast<std::int32_t>(plan.outputCount);

  if (!quiet) {
    writeStdoutAtOnce(formatMergeBanner(plan.inputCount, plan.outputCount, options.caCorrection,
                                        options.software));
  }
  // Written before the engine loads, so a load failure with four outputs leaves "0\t1\t4" in the
  // progress file.
  writeProgressRecord(options.progressFile, 0, 1, outputCount);
  // Armed before the load: from here a console close waits until runMerge calls
  // announceRunFinished, which follows every return of this function.
  armInterruptHandling();

  MergeEngine engine;
  const EngineRelease release(engine);
  if (!loadMergeEngine(engine)) {
    const std::string loadText = engineNotLoadedText(engine.failure, engine.systemCode);
    // The status file gets the load failure; the banner, if any, has already been printed.
    return finishRun(outcomeEngineNotLoaded(loadText, summary), options.statusFile);
  }

  const std::vector<std::string> staged = stagedPaths(plan.outputPaths);
  const std::vector<const char*> stagedPointers = pointersTo(staged);
  // Timing starts after the load, so the reported time covers the engine call only.
  const auto start = std::chrono::steady_clock::now();
  bool merged = false;
  {
    const MergeCallbackSettings callbackSettings{quiet, options.progressFile, options.cancelFile};
    // The callbacks are routed only for the engine call; the flags they raise are still read after
    // the scope closes, by failureOutcome.
    const MergeCallbackScope callbacks(callbackSettings);
    merged =
        callMergeEngine(engine, static_cast<std::int32_t>(plan.inputCount), inputPointers.data(),
                        outputCount, stagedPointers.data(), options.software, options.caCorrection,
                        engineProgressCallback, engineWriteErrorCallback);
  }
  const auto end = std::chrono::steady_clock::now();
  if (!quiet) writeStdoutAtOnce("\n");  // ends the progress bar's line

  std::optional<Outcome> failure;
  // The checks run in order and stop at the first failure: engine result, staged files present,
  // frames unchanged, then the commit itself.
  if (!merged) {
    failure = failureOutcome(plan, summary);
  } else if (const auto missing = firstMissingOutput(plan, staged)) {
    failure = outcomeOutputMissing(*missing, summary);
  } else if (const auto changed = firstChangedFrame(plan)) {
    failure = outcomeFrameChanged(*changed, summary);
  } else {
    failure = commitFailure(plan, options.force, summary);
  }
  if (failure) {
    // Any failure removes only the staged files, so outputs that existed before the run keep their
    // old contents.
    removeStaged(staged);
    return finishRun(*failure, options.statusFile);
  }
  // The closing record, e.g. "100\t4\t4" for four outputs; it is written in quiet mode too.
  writeProgressRecord(options.progressFile, 100, outputCount, outputCount);
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start);
  // Quiet runs pass an empty block, so nothing goes to stdout.
  const std::string block =
      quiet ? std::string() : formatCompletionBlock(elapsed.count(), plan.outputPaths);
  return finishRun(outcomeMergeSucceeded(plan.outputPaths, block, quiet, summary),
                   options.statusFile);
}

}  // namespace

int runMerge(const MergePlan& plan, const CommandLineOptions& options, const std::string& summary) {
  const int code = mergeAndReport(plan, options, summary);
  // The status is written: a console-close handler holding the process may let it end.
  announceRunFinished();
  return code;
}

}  // namespace zelvatrin
