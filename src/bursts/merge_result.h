#pragma once
// What became of one burst handed to zelvatrin.

#include <string>
#include <vector>

namespace zelvatrin::bursts {

enum class MergeState { NotRun, Merged, Refused, Failed, Cancelled };

/// One burst's merge as zelvatrin's exit code and status file tell it.
struct MergeResult {
  MergeState state = MergeState::NotRun;
  int exitCode = -1;
  std::string statusToken;           // STATUS= of the status file, "" when there was none
  std::vector<std::string> outputs;  // OUTPUT= lines
  std::string reason;                // one line for the console
  std::string message;               // zelvatrin's whole message for its user
};

/// The lower-case word for a state: "not run", "merged", "refused", "failed", "cancelled".
const char* mergeStateName(MergeState state);

}  // namespace zelvatrin::bursts
