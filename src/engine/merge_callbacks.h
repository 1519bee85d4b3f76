#pragma once
// The engine's two callbacks and the three flags they share with the merge run and the
// user's interrupts. The flags only ever go from false to true.

#include <cstdint>
#include <string>

namespace zelvatrin {

/// What the callbacks of one merge need to know of its run.
struct MergeCallbackSettings {
  bool quiet = false;        // no progress line and no cancellation warning on the console
  std::string progressFile;  // "" for none
  std::string cancelFile;    // "" for none
};

/// The engine's C callbacks carry no user pointer, so they reach the settings of the merge
/// in progress through one process-wide hook: this scope sets it for the engine call and
/// clears it after. Outside a scope the callbacks run quiet and touch no file.
class MergeCallbackScope {
 public:
  explicit MergeCallbackScope(const MergeCallbackSettings& settings);
  ~MergeCallbackScope();
  MergeCallbackScope(const MergeCallbackScope&) = delete;
  MergeCallbackScope& operator=(const MergeCallbackScope&) = delete;
};

/// Progress report from the engine; returns true to ask it to stop.
bool engineProgressCallback(std::int32_t jobCount, std::int32_t currentJob, std::int32_t percent);

/// Write failure report from the engine; always returns true. The out-of-memory code
/// (kEngineOutOfMemoryCode) raises its own flag and leaves the console to the outcome.
bool engineWriteErrorCallback(std::int32_t errorCode);

/// Raises the cancel flag and nothing else: one lock-free store, safe in a signal handler.
void requestCancel();

bool cancelRequested();
bool writeErrorReported();
bool memoryShortageReported();

/// The console progress line: "\r[Job j/n] [####----] pp%".
std::string formatProgressLine(std::int32_t currentJob, std::int32_t jobCount,
                               std::int32_t percent);

}  // namespace zelvatrin
