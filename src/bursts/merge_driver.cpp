#include "bursts/merge_driver.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "bursts/burst_lists.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

namespace zelvatrin::bursts {
namespace {

// How often a running merge is checked for an interrupt: quick enough for a person.
constexpr int kPollMilliseconds = 100;

struct StatusFile {
  std::string token;
  std::vector<std::string> outputs;
  std::string message;
};

StatusFile parseStatus(const std::string& text) {
  StatusFile status;
  const std::size_t messageAt = text.find("---MESSAGE---\n");
  std::istringstream lines(text.substr(0, messageAt));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("STATUS=", 0) == 0) status.token = line.substr(7);
    if (line.rfind("OUTPUT=", 0) == 0) status.outputs.push_back(line.substr(7));
  }
  if (messageAt != std::string::npos) status.message = text.substr(messageAt + 14);
  return status;
}

std::string firstLine(const std::string& text) {
  const std::size_t start = text.find_first_not_of("\n");
  if (start == std::string::npos) return {};
  return text.substr(start, text.find('\n', start) - start);
}

MergeState stateOf(int exitCode, const std::string& token) {
  if (exitCode == 0 && token == "OK") return MergeState::Merged;
  if (exitCode == 130 || token == "CANCELLED") return MergeState::Cancelled;
  // Exit codes 2 and 3 are zelvatrin turning the frames or the request down.
  if (exitCode == 2 || exitCode == 3) return MergeState::Refused;
  return MergeState::Failed;
}

std::string readWholeFile(const std::string& utf8Path) {
  std::ifstream in(pathFromUtf8(utf8Path), std::ios::binary);
  if (!in) return {};
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void say(const MergeSettings& settings, const std::string& line) {
  if (settings.quiet) return;
  std::FILE* stream = settings.progressToStderr ? stderr : stdout;
  std::fputs(line.c_str(), stream);
  std::fflush(stream);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  return pathToUtf8(pathFromUtf8(folder) / pathFromUtf8(name));
}

// Starts zelvatrin and waits for it, turning an interrupt into its cancel file.
int runZelvatrin(const MergeSettings& settings, const std::vector<std::string>& arguments,
                 const std::string& cancelPath, const std::atomic<bool>& interrupted,
                 std::string& startError) {
  ChildProcess child = startChildProcess(settings.zelvatrinPath, arguments, startError);
  if (child.handle == -1) return -1;
  bool cancelWritten = false;
  for (;;) {
    if (const auto code = waitChildProcess(child, kPollMilliseconds)) return *code;
    if (interrupted.load() && !cancelWritten) {
      writeTextFile(cancelPath, "cancel\n");
      cancelWritten = true;
    }
  }
}

MergeResult mergeOne(const Burst& burst, const std::string& stem, const MergeSettings& settings,
                     const std::atomic<bool>& interrupted, const std::string& label) {
  const std::string listPath = joinPath(settings.workFolder, stem + ".txt");
  const std::string statusPath = joinPath(settings.workFolder, stem + ".status");
  const std::string cancelPath = joinPath(settings.workFolder, stem + ".cancel");
  const std::string outputPath = joinPath(settings.outputFolder, stem + "." + settings.extension);
  say(settings, label + ": " + burst.frames.front()->displayName + ", " +
                    std::to_string(burst.frames.size()) + " frames -> " + outputPath + "\n");
  MergeResult result;
  if (const std::string error = writeTextFile(listPath, inputListText(burst)); !error.empty()) {
    result.state = MergeState::Failed;
    result.reason = error;
    return result;
  }
  std::vector<std::string> arguments{"--input-list",  listPath,        "-o",
                                     outputPath,      "--status-file", statusPath,
                                     "--cancel-file", cancelPath};
  arguments.insert(arguments.end(), settings.passThrough.begin(), settings.passThrough.end());
  std::string startError;
  const int exitCode = runZelvatrin(settings, arguments, cancelPath, interrupted, startError);
  if (!startError.empty()) {
    result.state = MergeState::Failed;
    result.reason = "cannot start " + settings.zelvatrinPath + ": " + startError;
    return result;
  }
  return interpretRun(exitCode, readWholeFile(statusPath));
}

}  // namespace

MergeResult interpretRun(int exitCode, const std::string& statusText) {
  const StatusFile status = parseStatus(statusText);
  MergeResult result;
  result.exitCode = exitCode;
  result.statusToken = status.token;
  result.outputs = status.outputs;
  result.message = status.message;
  result.state = stateOf(exitCode, status.token);
  if (status.token.empty()) {
    result.reason =
        "zelvatrin ended with exit code " + std::to_string(exitCode) + " and wrote no status file";
  } else if (result.state != MergeState::Merged) {
    const std::string line = firstLine(status.message);
    result.reason = status.token + (line.empty() ? "" : ": " + line);
  }
  return result;
}

std::vector<MergeResult> mergeCompleteBursts(const BurstSurvey& survey,
                                             const std::vector<std::string>& stems,
                                             const MergeSettings& settings,
                                             const std::atomic<bool>& interrupted) {
  std::vector<MergeResult> results(survey.bursts.size());
  std::size_t total = 0;
  for (const std::string& stem : stems) total += stem.empty() ? 0 : 1;
  std::size_t number = 0;
  for (std::size_t i = 0; i < survey.bursts.size(); ++i) {
    if (stems[i].empty()) continue;
    if (interrupted.load()) break;
    const std::string label = "burst " + std::to_string(++number) + "/" + std::to_string(total);
    results[i] = mergeOne(survey.bursts[i], stems[i], settings, interrupted, label);
    const MergeResult& result = results[i];
    say(settings, label + ": " + mergeStateName(result.state) +
                      (result.reason.empty() ? "" : " (" + result.reason + ")") + "\n");
    if (result.state == MergeState::Cancelled) break;
  }
  return results;
}

}  // namespace zelvatrin::bursts
