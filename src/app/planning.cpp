#include "app/planning.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "platform/file_guard.h"
#include "platform/fs.h"
#include "platform/one_line_text.h"
#include "platform/text.h"

namespace zelvatrin {
namespace {

constexpr const char* kDefaultExtension = ".NEFX";

struct FrameMode {
  std::uint32_t inputCount;
  std::uint32_t outputCount;
};

// The (inputs, outputs) pairs the engine can merge; each output takes inputs ÷ outputs frames.
constexpr std::array<FrameMode, 9> kFrameModes{
    {{4, 1}, {8, 1}, {8, 2}, {16, 1}, {16, 4}, {32, 1}, {32, 2}, {32, 4}, {32, 8}}};

std::string twoDigitIndex(std::uint32_t index) {
  std::string digits = std::to_string(index);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return digits;
}

PlanningResult refused(Outcome outcome) {
  PlanningResult result;
  result.failure = std::move(outcome);
  return result;
}

// The engine would overwrite a frame it is still reading: refuse that even with --force.
// The same file may hide behind another spelling or a link, which only the file system knows.
bool namesAnInput(const std::string& output, const std::vector<std::string>& inputs) {
  if (std::find(inputs.begin(), inputs.end(), output) != inputs.end()) return true;
  const std::filesystem::path outputPath = pathFromUtf8(output);
  if (!pathExists(outputPath)) return false;
  return std::any_of(inputs.begin(), inputs.end(), [&](const std::string& input) {
    return isSameFile(outputPath, pathFromUtf8(input));
  });
}

bool namesOneOf(const std::filesystem::path& path, const std::vector<std::string>& paths) {
  return std::any_of(paths.begin(), paths.end(), [&](const std::string& other) {
    return namesSameFile(path, pathFromUtf8(other));
  });
}

// A forgotten argument after --status-file makes the first frame the file's name: an
// existing .NEF file is a camera original, never a status, progress or cancel file.
bool isExistingFrame(const std::filesystem::path& path) {
  std::string extension = pathToUtf8(path.extension());
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".nef" && pathExists(path);
}

// A later output naming the file of an earlier one would overwrite it: the same text once
// ".NEFX" is added, another letter case where names ignore it, or a link to it.
std::optional<std::string> repeatedOutput(const std::vector<std::string>& outputs) {
  for (std::size_t later = 1; later < outputs.size(); ++later) {
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      if (namesSameFile(pathFromUtf8(outputs[later]), pathFromUtf8(outputs[earlier]))) {
        return outputs[later];
      }
    }
  }
  return std::nullopt;
}

// A path that ends in a separator, or in "." or "..", names a folder, never a file.
bool namesAFolder(const std::string& outputAsTyped) {
  const std::filesystem::path name = pathFromUtf8(outputAsTyped).filename();
  return name.empty() || name == "." || name == "..";
}

// Only a file, or a link that --force replaces by the new file, can become an output: a
// folder, a pipe or a device cannot (and a pipe would hold the run for ever).
bool canBecomeOutput(const std::filesystem::path& path) {
  const EntryKind kind = entryKind(path);
  return kind == EntryKind::None || kind == EntryKind::Regular || kind == EntryKind::Link;
}

// Something is there, a link that leads nowhere included.
bool occupied(const std::filesystem::path& path) {
  return pathExists(path) || entryKind(path) != EntryKind::None;
}

void printNotice(const std::string& line) {
  if (line.empty()) return;
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The checks of one output, done in full before the next output is looked at, so the
// folders of earlier outputs may already exist when a later one is refused. The output is
// claimed before it is looked at, so what a dead run left there is settled first.
std::optional<Outcome> checkOutput(const std::string& output,
                                   const std::vector<std::string>& inputs, bool force,
                                   const std::string& summary, OutputClaims& claims) {
  if (namesAnInput(output, inputs)) return outcomeOutputIsInput(output, summary);
  const std::filesystem::path path = pathFromUtf8(output);
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    const std::error_code error = createDirectoryChain(folder);
    if (error) {
      return outcomeOutputFolderNotCreated(pathToUtf8(folder), errorDescription(error), summary);
    }
  }
  const ClaimResult claim = claims.claim(output);
  if (!claim.claimed) return outcomeOutputBusy(claim.busyOutput, summary);
  printNotice(claim.notice);
  if (!force && occupied(path)) return outcomeOutputExists(output, summary);
  if (!canBecomeOutput(path)) return outcomeOutputNotAFile(output, summary);
  return std::nullopt;
}

}  // namespace

std::optional<Outcome> checkSideFiles(const CommandLineOptions& options,
                                      const std::vector<std::string>& paths,
                                      const std::string& summary) {
  const std::pair<const char*, const std::string*> sideFiles[] = {
      {"--status-file", &options.statusFile},
      {"--progress-file", &options.progressFile},
      {"--cancel-file", &options.cancelFile}};
  for (const auto& [option, file] : sideFiles) {
    if (file->empty()) continue;
    const std::filesystem::path path = absoluteForm(pathFromUtf8(*file));
    if (isExistingFrame(path) || namesOneOf(path, paths)) {
      return outcomeSideFileCollides(option, *file, summary);
    }
  }
  return std::nullopt;
}

std::vector<std::string> splitOutputNames(const std::string& outputPath, std::uint32_t split) {
  const std::filesystem::path absolute = absoluteForm(pathFromUtf8(outputPath));
  const std::filesystem::path folder = absolute.parent_path();
  const std::string stem = pathToUtf8(absolute.stem());
  std::string extension = pathToUtf8(absolute.extension());
  if (extension.empty()) extension = kDefaultExtension;
  std::vector<std::string> names;
  names.reserve(split);
  for (std::uint32_t index = 1; index <= split; ++index) {
    const std::string name = stem + "_" + twoDigitIndex(index) + extension;
    names.push_back(pathToUtf8(folder / pathFromUtf8(name)));
  }
  return names;
}

std::string explicitOutputName(const std::string& outputPath) {
  std::filesystem::path absolute = absoluteForm(pathFromUtf8(outputPath));
  if (absolute.extension().empty()) absolute += pathFromUtf8(kDefaultExtension);
  return pathToUtf8(absolute);
}

std::optional<std::vector<std::string>> outputNamesOf(const CommandLineOptions& options) {
  if (options.split > 1 && options.outputs.size() == 1) {
    return splitOutputNames(options.outputs.front(), options.split);
  }
  if (options.split != 0 && options.split != options.outputs.size()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& output : options.outputs) names.push_back(explicitOutputName(output));
  return names;
}

bool isSupportedFrameMode(std::uint32_t inputCount, std::uint32_t outputCount) {
  return std::any_of(kFrameModes.begin(), kFrameModes.end(), [&](const FrameMode& mode) {
    return mode.inputCount == inputCount && mode.outputCount == outputCount;
  });
}

PlanningResult planMerge(const std::vector<std::string>& inputs, const CommandLineOptions& options,
                         const std::string& summary, OutputClaims& claims) {
  if (options.outputs.empty()) return refused(outcomeNoOutputPath(summary));
  for (const auto& output : options.outputs) {
    if (namesAFolder(output)) return refused(outcomeOutputNotAFile(output, summary));
  }

  MergePlan plan;
  const auto outputs = outputNamesOf(options);
  if (!outputs)
    return refused(outcomeSplitConflict(options.split, options.outputs.size(), summary));
  plan.outputPaths = *outputs;
  plan.inputCount = static_cast<std::uint32_t>(inputs.size());
  plan.outputCount = static_cast<std::uint32_t>(plan.outputPaths.size());

  if (!isSupportedFrameMode(plan.inputCount, plan.outputCount)) {
    return refused(outcomeUnsupportedFrameMode(plan.inputCount, plan.outputCount, summary));
  }
  for (const auto& output : plan.outputPaths) {
    if (!isPrintableUtf8Line(output)) return refused(outcomeOutputNameUnusable(output, summary));
  }
  if (const auto repeated = repeatedOutput(plan.outputPaths)) {
    return refused(outcomeOutputNamedTwice(*repeated, summary));
  }
  if (auto failure = checkSideFiles(options, plan.outputPaths, summary)) {
    return refused(std::move(*failure));
  }
  for (const auto& output : plan.outputPaths) {
    if (auto failure = checkOutput(output, inputs, options.force, summary, claims)) {
      return refused(std::move(*failure));
    }
  }
  plan.inputPaths = inputs;
  return PlanningResult{std::move(plan), std::nullopt};
}

}  // namespace zelvatrin
