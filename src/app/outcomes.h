#pragma once
// Every way a run can end, in one place: the exit code, the status token, the console
// texts and the message for the plug-in's user. Steps build an Outcome and hand it to
// finishRun, which prints it, writes the status report and returns the exit code.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_loader.h"
#include "report/run_report.h"

namespace zelvatrin {

struct Outcome {
  RunReport report;
  std::string standardError;   // written first
  std::string standardOutput;  // written after standardError
  bool writesStatusReport = true;
};

/// Prints the outcome's console texts, writes its status report to `statusFile` (when the
/// outcome has one and the path is not empty) and returns its exit code.
int finishRun(const Outcome& outcome, const std::string& statusFile);

Outcome outcomeUsageShown(const std::string& usage);  // exit 0
Outcome outcomeBadCommandLine(const std::string& parserError, const std::string& usage);
Outcome outcomeParameterFileMissing(const std::string& parameterFilePath);  // exit 1
Outcome outcomeParameterFileDamaged(const std::string& parameterFilePath);  // exit 1
Outcome outcomeInputFolderMissing(const std::string& folderAsTyped);        // exit 2
Outcome outcomeInputListUnreadable(const std::string& readerError);         // exit 2
Outcome outcomeInputFrameNotFound(const std::string& inputAsNamed);         // exit 2
Outcome outcomeWrongFrameCount(std::uint32_t inputCount);                   // exit 2
Outcome outcomePreflightFailed(const std::string& validationMessage);       // exit 3
Outcome outcomeFramesVerified(std::uint32_t inputCount, const std::string& summary,
                              bool quiet);                // exit 0
Outcome outcomeNoOutputPath(const std::string& summary);  // exit 2
Outcome outcomeSplitConflict(std::uint32_t split, std::size_t outputPathCount,
                             const std::string& summary);  // exit 2
Outcome outcomeUnsupportedFrameMode(std::uint32_t inputCount, std::uint32_t outputCount,
                                    const std::string& summary);  // exit 2
Outcome outcomeOutputExists(const std::string& outputPath, const std::string& summary);
/// An output path that cannot be a merged file: a folder, a device or pipe, or a path
/// ending in a separator (exit 2).
Outcome outcomeOutputNotAFile(const std::string& outputPath, const std::string& summary);
/// An output path with control characters or bytes that are not UTF-8: the status report
/// could not name it (exit 2).
Outcome outcomeOutputNameUnusable(const std::string& outputPath, const std::string& summary);
/// Another run holds the output's lock (exit 2); nothing is touched.
Outcome outcomeOutputBusy(const std::string& outputPath, const std::string& summary);
Outcome outcomeOutputIsInput(const std::string& outputPath, const std::string& summary);
Outcome outcomeOutputNamedTwice(const std::string& outputPath, const std::string& summary);
/// A status, progress or cancel file (`option` as typed, e.g. "--status-file") that names an
/// input frame, the input list or an output: exit 2; no status report when the refused file
/// is the status file itself.
Outcome outcomeSideFileCollides(const std::string& option, const std::string& path,
                                const std::string& summary);
Outcome outcomeOutputFolderNotCreated(const std::string& folder, const std::string& systemText,
                                      const std::string& summary);  // exit 4
/// The user's text for an engine that did not load, as the merge and the self-check say it.
std::string engineNotLoadedText(EngineLoadFailure failure, std::uint32_t systemCode);
/// `loadText` is engineNotLoadedText's (exit 1).
Outcome outcomeEngineNotLoaded(const std::string& loadText, const std::string& summary);
Outcome outcomeMergeSucceeded(const std::vector<std::string>& outputs,
                              const std::string& completionBlock, bool quiet,
                              const std::string& summary);    // exit 0
Outcome outcomeMergeCancelled(const std::string& summary);    // exit 130
Outcome outcomeOutputNotWritten(const std::string& summary);  // exit 4
/// The engine said it merged, but `outputPath` is not a regular file: exit 4.
Outcome outcomeOutputMissing(const std::string& outputPath, const std::string& summary);
/// The new outputs could not be put in place; every output is as it was before (exit 4).
Outcome outcomeOutputNotCommitted(const std::string& outputPath, const std::string& systemText,
                                  const std::string& summary);
/// A frame's size or time changed between the check and the end of the merge (exit 3).
Outcome outcomeFrameChanged(const std::string& framePath, const std::string& summary);
Outcome outcomeEngineFailed(std::uint32_t inputCount, const std::string& summary);  // exit 1
/// The engine ran out of memory: exit 1 like any failed merge, but not blamed on the frames.
Outcome outcomeOutOfMemory(std::uint32_t inputCount, const std::string& summary);

}  // namespace zelvatrin
