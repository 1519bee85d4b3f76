#include "bursts/bursts_program.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>

#include "bursts/burst_lists.h"
#include "bursts/burst_scan.h"
#include "bursts/burst_table.h"
#include "bursts/bursts_options.h"
#include "bursts/merge_driver.h"
#include "platform/args.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

namespace zelvatrin::bursts {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitNotAllMerged = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;

std::atomic<bool> interruptRequested{false};

// Handlers only raise the flag: the merge loop turns it into zelvatrin's cancel file.
void onInterrupt(int) {
  interruptRequested.store(true);
}
bool onConsoleEvent(unsigned long eventType) {
  constexpr unsigned long kCtrlC = 0, kCtrlBreak = 1;
  if (eventType != kCtrlC && eventType != kCtrlBreak) return false;
  interruptRequested.store(true);
  return true;
}

int fail(int code, const std::string& text) {
  std::fprintf(stderr, "[ERROR] %s\n", text.c_str());
  return code;
}

// zelvatrin is installed beside this program, with the same extension (".exe" on Windows).
std::string siblingZelvatrin() {
  const std::filesystem::path self = pathFromUtf8(executablePath());
  if (self.empty()) return {};
  return pathToUtf8(self.parent_path() / pathFromUtf8("zelvatrin" + pathToUtf8(self.extension())));
}

std::string makeWorkFolder() {
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error) return {};
  std::random_device random;
  const std::filesystem::path folder =
      temp / ("zelvatrin-bursts-" + std::to_string(random()) + std::to_string(random()));
  return createDirectoryChain(folder) ? std::string() : pathToUtf8(folder);
}

int exitCodeOf(const BurstSurvey& survey, const std::vector<MergeResult>& results) {
  if (interruptRequested.load()) return kExitCancelled;
  for (std::size_t i = 0; i < survey.bursts.size(); ++i) {
    if (results[i].state == MergeState::Cancelled) return kExitCancelled;
    if (survey.bursts[i].verdict == BurstVerdict::Complete &&
        results[i].state != MergeState::Merged) {
      return kExitNotAllMerged;
    }
  }
  return kExitOk;
}

MergeSettings mergeSettings(const BurstsOptions& options) {
  MergeSettings settings;
  settings.outputFolder = pathToUtf8(absoluteForm(pathFromUtf8(options.mergeFolder)));
  settings.extension = options.extension;
  settings.passThrough = options.passThrough;
  settings.quiet = options.quiet;
  // JSON owns stdout: zelvatrin's bar is silenced and the burst lines go to stderr.
  settings.progressToStderr = options.json;
  if (options.json && !options.quiet) settings.passThrough.push_back("--quiet");
  return settings;
}

int runMerges(const BurstsOptions& options, const BurstSurvey& survey,
              const std::vector<std::string>& stems, std::vector<MergeResult>& results) {
  MergeSettings settings = mergeSettings(options);
  settings.zelvatrinPath = siblingZelvatrin();
  if (settings.zelvatrinPath.empty() || !isRegularFile(pathFromUtf8(settings.zelvatrinPath))) {
    return fail(kExitNotAllMerged,
                "zelvatrin not found beside this program: " + settings.zelvatrinPath);
  }
  if (const std::error_code error = createDirectoryChain(pathFromUtf8(settings.outputFolder))) {
    return fail(kExitNotAllMerged, "cannot create output folder " + options.mergeFolder + ": " +
                                       errorDescription(error));
  }
  settings.workFolder = makeWorkFolder();
  if (settings.workFolder.empty())
    return fail(kExitNotAllMerged, "cannot create a temporary folder");
  results = mergeCompleteBursts(survey, stems, settings, interruptRequested);
  std::error_code ignored;
  std::filesystem::remove_all(pathFromUtf8(settings.workFolder), ignored);
  if (!options.json) std::fputs(formatMergeSummary(survey, results).c_str(), stdout);
  if (interruptRequested.load()) std::fputs("[ABORTED] Stopped after the current burst.\n", stderr);
  return exitCodeOf(survey, results);
}

int runWith(const BurstsOptions& options) {
  // Armed before the folder is read, so an early Ctrl+C still ends with the report.
  if (!options.mergeFolder.empty()) armInterruptHandlers(onInterrupt, onConsoleEvent);
  const FolderScan scan = scanFolder(options.folder, options.recursive);
  if (!scan.error.empty()) return fail(kExitUsage, scan.error);
  for (const std::string& warning : scan.warnings)
    std::fprintf(stderr, "[WARN] %s\n", warning.c_str());
  const BurstSurvey survey = groupBursts(scan.frames);
  if (!options.json) std::fputs(formatBurstTable(survey).c_str(), stdout);
  std::fflush(stdout);
  const std::vector<std::string> stems = burstStems(survey);
  if (!options.listsFolder.empty()) {
    const std::string error = writeInputLists(options.listsFolder, survey, stems);
    if (!error.empty()) return fail(kExitNotAllMerged, error);
  }
  std::vector<MergeResult> results(survey.bursts.size());
  int code = kExitOk;
  if (!options.mergeFolder.empty()) code = runMerges(options, survey, stems, results);
  if (options.json) {
    const auto* merged = options.mergeFolder.empty() ? nullptr : &results;
    std::fputs(formatJson(options.folder, survey, merged).c_str(), stdout);
  }
  std::fflush(stdout);
  return code;
}

}  // namespace

int runBurstsProgram(int argc, char** argv) {
  setConsoleUtf8();
  const std::vector<std::string> arguments = getUtf8Arguments(argc, argv);
  const std::string name =
      arguments.empty() || arguments[0].empty() ? "zelvatrin-bursts" : arguments[0];
  BurstsOptions options;
  std::string error;
  const std::vector<std::string> afterName(arguments.begin() + (arguments.empty() ? 0 : 1),
                                           arguments.end());
  if (!parseBurstsOptions(afterName, options, error)) {
    std::fprintf(stderr, "[ERROR] %s\n\n", error.c_str());
    std::fputs(burstsUsage(name).c_str(), stdout);
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(burstsUsage(name).c_str(), stdout);
    return kExitOk;
  }
  return runWith(options);
}

}  // namespace zelvatrin::bursts
