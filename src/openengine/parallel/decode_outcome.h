#pragma once
// How decoding a job's frames ended, whether all at once or streamed one after another.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace zelvatrin::openengine {

/// How decoding ended.
struct DecodeOutcome {
  bool ok = false;
  bool stopped = false;  // the consumer or the poll asked to stop
  std::string error;     // the failing frame's reader message
};

/// The reader message of the lowest failing frame, so that the message is the same on
/// every run whichever decoder fails first.
class FrameFailures {
 public:
  /// Keeps `error` when no lower frame failed.
  void record(std::size_t index, std::string error) {
    std::lock_guard lock(mutex_);
    if (index >= index_) return;
    index_ = index;
    error_ = std::move(error);
  }
  /// The kept message; "" when no frame failed.
  std::string error() const {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  mutable std::mutex mutex_;
  std::size_t index_ = SIZE_MAX;
  std::string error_;
};

}  // namespace zelvatrin::openengine
