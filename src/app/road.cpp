#include "app/road.h"

#include <cstdint>
#include <string>
#include <vector>

#include "app/inputs.h"
#include "app/merge_run.h"
#include "app/outcomes.h"
#include "app/planning.h"
#include "engine/engine_loader.h"
#include "nef/preflight.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "report/run_settings.h"

namespace zelvatrin {
namespace {

// The engine reads prm.bin from its own folder by itself; a missing or empty one is
// caught here, before any input is looked at, so the user learns of it first.
bool parameterFileInPlace(const std::string& path, const std::string& hostBase) {
  if (hostBase.empty()) return false;
  std::error_code error;
  const std::filesystem::path file = pathFromUtf8(path);
  if (!isRegularFile(file, error) || error) return false;
  const std::uintmax_t size = fileSize(file, error);
  return !error && size != 0;
}

// Absolute, so that a side file naming a list that does not exist (yet) is still caught.
std::vector<std::string> inputListOf(const CommandLineOptions& options) {
  if (options.inputList.empty()) return {};
  return {pathToUtf8(absoluteForm(pathFromUtf8(options.inputList)))};
}

bool isAllowedFrameCount(std::uint32_t count) {
  return count == 4 || count == 8 || count == 16 || count == 32;
}

int planAndMerge(const std::vector<std::string>& inputs, const CommandLineOptions& options,
                 const std::string& summary) {
  PlanningResult planning = planMerge(inputs, options, summary);
  if (planning.failure) return finishRun(*planning.failure, options.statusFile);
  return runMerge(planning.plan, options, summary);
}

}  // namespace

int runVerificationRoad(const CommandLineOptions& options) {
  // Published before any handler exists, so the callbacks only ever read final values.
  publishRunSettings(RunSettings{options.quiet, options.progressFile, options.cancelFile});

  // A status, progress or cancel file must never be written over the input list, a frame or
  // an output: checked before any outcome could write one, and again once inputs and outputs
  // are known.
  if (auto refusal = checkSideFiles(options, inputListOf(options), "")) {
    return finishRun(*refusal, options.statusFile);
  }
  if (!options.verifyOnly) {
    std::string hostBase;
    const std::string parameterFile = parameterFilePath(hostBase);
    if (!parameterFileInPlace(parameterFile, hostBase)) {
      return finishRun(outcomeParameterFileMissing(parameterFile), options.statusFile);
    }
    if (parameterFileDamaged(parameterFile)) {
      return finishRun(outcomeParameterFileDamaged(parameterFile), options.statusFile);
    }
  }

  const InputCollection collected = collectInputs(options);
  if (auto refusal = checkSideFiles(options, collected.inputs, "")) {
    return finishRun(*refusal, options.statusFile);
  }
  if (collected.failure) return finishRun(*collected.failure, options.statusFile);
  const auto inputCount = static_cast<std::uint32_t>(collected.inputs.size());
  if (!isAllowedFrameCount(inputCount)) {
    return finishRun(outcomeWrongFrameCount(inputCount), options.statusFile);
  }

  std::string summary;
  if (!options.noPrecheck) {
    std::string message;
    if (!validatePixelShiftSequence(collected.inputs, summary, message)) {
      return finishRun(outcomePreflightFailed(message), options.statusFile);
    }
  }
  if (options.verifyOnly) {
    return finishRun(outcomeFramesVerified(inputCount, summary, options.quiet), options.statusFile);
  }
  return planAndMerge(collected.inputs, options, summary);
}

}  // namespace zelvatrin
