#pragma once
// From a validated merge request to the exact, absolute output paths the engine will
// write: numbered split names, the frame-mode table, and the checks on each output.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/output_claims.h"
#include "app/outcomes.h"
#include "platform/fs.h"

namespace zelvatrin {

/// One merge: the ordered input frames and the outputs the engine is asked to write.
struct MergePlan {
  std::uint32_t inputCount = 0;
  std::uint32_t outputCount = 0;
  std::vector<std::string> inputPaths;                // absolute UTF-8, in collected order
  std::vector<std::string> outputPaths;               // absolute UTF-8, in output order
  std::vector<std::optional<FileStamp>> inputStamps;  // as the frames were before the check
};

/// A complete plan, or the outcome that refused it.
struct PlanningResult {
  MergePlan plan;
  std::optional<Outcome> failure;
};

/// Plans the merge of `inputs` as the options ask; folders for the outputs are created
/// here, and each output is claimed in `claims`, which must outlive the merge.
/// `summary` only travels into the refusals.
PlanningResult planMerge(const std::vector<std::string>& inputs, const CommandLineOptions& options,
                         const std::string& summary, OutputClaims& claims);

/// Refuses a status, progress or cancel file of `options` that names one of `paths` (input
/// frames or planned outputs, absolute UTF-8): writing it would destroy that file.
std::optional<Outcome> checkSideFiles(const CommandLineOptions& options,
                                      const std::vector<std::string>& paths,
                                      const std::string& summary);

/// The `split` numbered names derived from one -o path: stem + "_01".. + extension
/// (".NEFX" when it has none), absolute, in the -o path's folder.
std::vector<std::string> splitOutputNames(const std::string& outputPath, std::uint32_t split);

/// The -o path made absolute, with ".NEFX" appended when its file name has no extension.
std::string explicitOutputName(const std::string& outputPath);

/// The outputs the -o paths and --split name, before any check: split names from one -o
/// path, or every -o path as explicitOutputName makes it. Nothing when --split conflicts
/// with the number of -o paths.
std::optional<std::vector<std::string>> outputNamesOf(const CommandLineOptions& options);

/// True when the engine offers `outputCount` outputs for `inputCount` frames.
bool isSupportedFrameMode(std::uint32_t inputCount, std::uint32_t outputCount);

}  // namespace zelvatrin
