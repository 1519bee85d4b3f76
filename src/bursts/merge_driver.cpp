/*
 * Starts zelvatrin as a child process and turns its exit code and status file into a MergeResult.
 * runZelvatrin polls the child and writes the cancel file once after an interrupt. The caller then
 * reads the status file and hands it, with the exit code, to interpretRun. The status file is
 * KEY=value lines up to a "---MESSAGE---" line, and everything after that line is a free-form
 * message.
 */
#include "bursts/merge_driver.h"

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
  // With no marker, substr(0, npos) keeps the whole text as header lines.
  std::istringstream lines(text.substr(0, messageAt));
  for (std::string line; std::getline(lines, line);) {
    // 7 is the length of both "STATUS=" and "OUTPUT="; a repeated STATUS keeps the last one, while
    // OUTPUT lines collect in order.
    if (line.rfind("STATUS=", 0) == 0) status.token = line.substr(7);
    if (line.rfind("OUTPUT=", 0) == 0) status.outputs.push_back(line.substr(7));
  }
  // 14 skips the marker and its newline.
  if (messageAt != std::string::npos) status.message = text.substr(messageAt + 14);
  return status;
}

std::string firstLine(const std::string& text) {
  const std::size_t start = text.find_first_not_of("\n");
  if (start == std::string::npos) return {};
  // Leading blank lines are skipped, and with no later newline the count runs to the end. Example:
  // "\n\nabc\ndef" gives "abc".
  return text.substr(start, text.find('\n', start) - start);
}

MergeState stateOf(int exitCode, const std::string& token) {
  // Order matters: exit 0 with token CANCELLED reaches the next line and counts as cancelled,
  // while exit 0 with any other token that is not OK ends as failed.
  if (exitCode == 0 && token == "OK") return MergeState::Merged;
  if (exitCode == 130 || token == "CANCELLED") return MergeState::Cancelled;
  // Exit codes 2 and 3 are zelvatrin turning the frames or the request down.
  if (exitCode == 2 || exitCode == 3) return MergeState::Refused;
  return MergeState::Failed;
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
  // A merge with a status token leaves reason empty.
  if (status.token.empty()) {
    result.reason =
        "zelvatrin ended with exit code " + std::to_string(exitCode) + " and wrote no status file";
  } else if (result.state != MergeState::Merged) {
    const std::string line = firstLine(status.message);
    result.reason = status.token + (line.empty() ? "" : ": " + line);
  }
  return result;
}

MergeResult interpretRun(int exitCode, const std::string& statusText,
                         const std::vector<std::string>& outputs) {
  MergeResult result = interpretRun(exitCode, statusText);
  // The fallback applies only with no status token, exit code 0 and at least one expected output.
  if (!result.statusToken.empty() || exitCode != 0 || outputs.empty()) return result;
  for (const std::string& output : outputs) {
    if (!isRegularFile(pathFromUtf8(output))) return result;
  }
  result.state = MergeState::Merged;
  result.outputs = outputs;
  result.reason = "merged; zelvatrin's status file could not be read";
  return result;
}

int runZelvatrin(const std::string& zelvatrinPath, const std::vector<std::string>& arguments,
                 const std::string& cancelPath, const std::atomic<bool>& interrupted,
                 std::string& startError) {
  ChildStartOptions options;
  options.endWithParent = true;
  ChildProcess child = startChildProcess(zelvatrinPath, arguments, options, startError);
  // startChildProcess has already filled startError.
  if (child.handle == -1) return -1;
  bool cancelWritten = false;
  for (;;) {
    // Each turn waits up to kPollMilliseconds; a value means the child has ended.
    if (const auto code = waitChildProcess(child, kPollMilliseconds)) return *code;
    if (interrupted.load() && !cancelWritten) {
      writeTextFile(cancelPath, "cancel\n");
      cancelWritten = true;
    }
  }
}

}  // namespace zelvatrin::bursts
