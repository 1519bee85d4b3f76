#pragma once
// One merge from a finished plan to its outcome: banner, first progress record, interrupt
// handling, engine load, the single engine call, then the report or the clean-up.

#include <cstdint>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/planning.h"

namespace zelvatrin {

/// Runs the merge of `plan` and returns the exit code of its outcome: engine not loaded (1),
/// merged (0), cancelled (130), an output not written or missing afterwards (4), engine
/// failed (1). The engine library is released on every way out.
int runMerge(const MergePlan& plan, const CommandLineOptions& options, const std::string& summary);

/// The three banner lines printed before the merge.
std::string formatMergeBanner(std::uint32_t inputCount, std::uint32_t outputCount,
                              bool caCorrection, const std::string& software);

/// One output line of the completion block; `sizeBytes` of -1 leaves the size out.
std::string formatOutputLine(const std::string& outputPath, std::int64_t sizeBytes);

/// The completion block: elapsed seconds with two decimals, then each output with its size.
std::string formatCompletionBlock(std::int64_t elapsedNanoseconds,
                                  const std::vector<std::string>& outputPaths);

}  // namespace zelvatrin
