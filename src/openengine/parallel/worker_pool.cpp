#include "openengine/parallel/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

namespace zelvatrin::openengine {
namespace {

thread_local const WorkerPool* currentPool = nullptr;

// One row loop's shares, handed out by a counter to whichever thread asks first. Shared
// with the tasks posted for it, which may run after the loop has ended: those find no share
// left and never touch the work.
struct ShareBatch {
  ShareBatch(unsigned s, const std::function<void(unsigned)>& w) : shares(s), work(w) {}

  // Runs shares until none is left unclaimed.
  void runAvailable() noexcept {
    for (;;) {
      const unsigned share = next.fetch_add(1);
      if (share >= shares) return;
      try {
        work(share);
      } catch (...) {
        failure.keepCurrent();
      }
      std::lock_guard lock(mutex);
      if (++done == shares) ended.notify_all();
    }
  }

  const unsigned shares;
  const std::function<void(unsigned)>& work;
  std::atomic<unsigned> next{0};
  std::mutex mutex;
  std::condition_variable ended;
  unsigned done = 0;
  WorkerFailure failure;
};

}  // namespace

WorkerPool::WorkerPool(unsigned threadCount, ThreadStarter start)
    : threadCount_(effectiveThreadCount(threadCount)) {
  for (unsigned t = 0; t < threadCount_; ++t)
    if (!start(threads_, [this] { workerLoop(); })) break;  // fewer workers will do
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  queued_.notify_all();
  threads_.joinAll();
}

bool WorkerPool::onWorker() const { return currentPool == this; }

bool WorkerPool::startThread(ThreadGroup& threads, std::function<void()> work) {
  return threads.start(std::move(work));
}

bool WorkerPool::post(std::function<void()> task) noexcept {
  if (threads_.size() == 0) return false;
  try {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  } catch (...) {
    return false;
  }
  queued_.notify_one();
  return true;
}

void WorkerPool::workerLoop() {
  currentPool = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return closing_ || !tasks_.empty(); });
    if (tasks_.empty()) return;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // what it holds goes before the lock is taken again
    lock.lock();
  }
}

void WorkerPool::runShares(unsigned shares, const std::function<void(unsigned)>& work) {
  if (shares == 0) return;
  const auto batch = std::make_shared<ShareBatch>(shares, work);
  const unsigned helpers = std::min(workerCount(), shares - 1);
  for (unsigned h = 0; h < helpers; ++h)
    if (!post([batch] { batch->runAvailable(); })) break;
  batch->runAvailable();
  {
    std::unique_lock lock(batch->mutex);
    batch->ended.wait(lock, [&] { return batch->done == shares; });
  }
  batch->failure.rethrow();
}

}  // namespace zelvatrin::openengine
