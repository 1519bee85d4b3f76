#pragma once
// Worker threads that are always joined: on every way out of the scope that owns them,
// exceptions included, so no joinable std::thread is ever destroyed. A thread the system
// refuses to start is reported, not thrown, so callers can carry on with fewer.

#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/cpu_affinity.h"

namespace zelvatrin::openengine {

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ~ThreadGroup() { joinAll(); }
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  /// Starts `work` on a new thread; false when the system would not start one.
  template <typename Work>
  bool start(Work&& work) {
    try {
      threads_.reserve(threads_.size() + 1);
      threads_.emplace_back(std::forward<Work>(work));
      return true;
    } catch (const std::system_error&) {
      return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  /// Waits for every started thread to end.
  void joinAll() {
    for (auto& thread : threads_)
      if (thread.joinable()) thread.join();
    threads_.clear();
  }

  std::size_t size() const { return threads_.size(); }

 private:
  std::vector<std::thread> threads_;
};

/// The first exception thrown on any worker, kept to be thrown again on the calling thread.
class WorkerFailure {
 public:
  /// Keeps the exception being handled unless one is already kept.
  void keepCurrent() noexcept {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::current_exception();
  }
  bool failed() const {
    std::lock_guard lock(mutex_);
    return failure_ != nullptr;
  }
  /// Throws the kept exception, if any, on the calling thread.
  void rethrow() const {
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  mutable std::mutex mutex_;
  std::exception_ptr failure_;
};

/// The thread count a request of `requested` means: 0 is one per processor this process may
/// use, so a batch task pinned to two processors runs two threads, not one per core.
inline unsigned effectiveThreadCount(unsigned requested) {
  return requested > 0 ? requested : usableCpuCount();
}

}  // namespace zelvatrin::openengine
