#include "app/road.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/inputs.h"
#include "app/merge_run.h"
#include "app/outcomes.h"
#include "app/planning.h"
#include "app/preflight_texts.h"
#include "engine/parameter_file.h"
#include "nef/preflight.h"
#include "platform/file_guard.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace zelvatrin {
namespace {

// Absolute, so that a side file naming a list that does not exist (yet) is still caught.
std::vector<std::string> inputListOf(const CommandLineOptions& options) {
  if (options.inputList.empty()) return {};
  return {pathToUtf8(absoluteForm(pathFromUtf8(options.inputList)))};
}

bool isAllowedFrameCount(std::uint32_t count) {
  return count == 4 || count == 8 || count == 16 || count == 32;
}

int planAndMerge(const std::vector<std::string>& inputs,
                 std::vector<std::optional<FileStamp>> stamps, const CommandLineOptions& options,
                 const std::string& summary) {
  OutputClaims claims;  // held until the merge has ended, whichever way
  PlanningResult planning = planMerge(inputs, options, summary, claims);
  if (planning.failure) return finishRun(*planning.failure, options.statusFile);
  planning.plan.inputStamps = std::move(stamps);
  return runMerge(planning.plan, options, summary);
}

std::vector<std::optional<FileStamp>> stampsOf(const std::vector<std::string>& frames) {
  std::vector<std::optional<FileStamp>> stamps;
  stamps.reserve(frames.size());
  for (const auto& frame : frames) stamps.push_back(fileStamp(pathFromUtf8(frame)));
  return stamps;
}

// A report left by an earlier run would be read as this run's if this one died before
// writing its own. Only a file or a link is removed, never what a link points to, and
// never a file that planning will refuse as the status file (an output, say).
void removeEarlierReport(const CommandLineOptions& options) {
  if (options.statusFile.empty()) return;
  if (!options.verifyOnly &&
      checkSideFiles(options, outputNamesOf(options).value_or(options.outputs), "")) {
    return;
  }
  removeFileOrLink(absoluteForm(pathFromUtf8(options.statusFile)));
}

}  // namespace

int runVerificationRoad(const CommandLineOptions& options) {
  // A status, progress or cancel file must never be written over the input list, a frame or
  // an output: checked before any outcome could write one, and again once inputs and outputs
  // are known.
  if (auto refusal = checkSideFiles(options, inputListOf(options), "")) {
    return finishRun(*refusal, options.statusFile);
  }
  if (!options.verifyOnly) {
    // The engine reads prm.bin from its own folder by itself; a missing, empty or damaged
    // one is caught here, before any input is looked at, so the user learns of it first.
    const ParameterFileCheck parameterFile = checkParameterFile();
    if (!parameterFile.inPlace()) {
      return finishRun(outcomeParameterFileMissing(parameterFile.path), options.statusFile);
    }
    if (parameterFile.damaged) {
      return finishRun(outcomeParameterFileDamaged(parameterFile.path), options.statusFile);
    }
  }

  const InputCollection collected = collectInputs(options);
  if (auto refusal = checkSideFiles(options, collected.inputs, "")) {
    return finishRun(*refusal, options.statusFile);
  }
  removeEarlierReport(options);
  if (collected.failure) return finishRun(*collected.failure, options.statusFile);
  const auto inputCount = static_cast<std::uint32_t>(collected.inputs.size());
  if (!isAllowedFrameCount(inputCount)) {
    return finishRun(outcomeWrongFrameCount(inputCount), options.statusFile);
  }

  // Taken before the frames are read, so a frame swapped at any time up to the end of the
  // merge is caught.
  auto stamps =
      options.verifyOnly ? std::vector<std::optional<FileStamp>>{} : stampsOf(collected.inputs);
  std::string summary;
  if (!options.noPrecheck) {
    const PreflightFinding finding = checkPixelShiftSequence(collected.inputs);
    if (finding.problem != PreflightProblem::None) {
      return finishRun(outcomePreflightFailed(preflightProblemText(finding)), options.statusFile);
    }
    summary = preflightSummaryText(finding);
  }
  if (options.verifyOnly) {
    return finishRun(outcomeFramesVerified(inputCount, summary, options.quiet), options.statusFile);
  }
  return planAndMerge(collected.inputs, std::move(stamps), options, summary);
}

}  // namespace zelvatrin
