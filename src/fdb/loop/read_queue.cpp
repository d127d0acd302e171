/*
 * Readers append under one mutex and notify after releasing it, so the woken taker need not block
 * on a lock the notifier still holds.
 */
#include "fdb/loop/read_queue.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace zanrip::fdb {

void ReadQueue::Started(std::size_t readers) {
  const std::lock_guard lock(mutex_);
  readers_ += readers;
}

void ReadQueue::Hand(SwitchRead read) {
  {
    const std::lock_guard lock(mutex_);
    ready_.push_back(std::move(read));
  }
  changed_.notify_all();
}

void ReadQueue::Fail(std::exception_ptr failure) {
  {
    const std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
  }
  changed_.notify_all();
}

void ReadQueue::Ended(std::size_t readers) {
  {
    const std::lock_guard lock(mutex_);
    // Capped because the count is unsigned: ending 3 with 2 left gives 0, where a wrapped count
    // would keep Take waiting.
    readers_ -= std::min(readers, readers_);
  }
  changed_.notify_all();
}

std::vector<SwitchRead> ReadQueue::Take(int waitMs) {
  std::unique_lock lock(mutex_);
  const auto any = [this] { return !ready_.empty() || failure_ != nullptr || readers_ == 0; };
  if (waitMs < 0) {
    changed_.wait(lock, any);
  } else {
    changed_.wait_for(lock, std::chrono::milliseconds(waitMs), any);
  }
  // Thrown before the swap, so reads already handed stay queued; failure_ is not cleared, so later
  // calls throw again.
  if (failure_) std::rethrow_exception(failure_);
  std::vector<SwitchRead> taken;
  // Empty after an unlimited wait means no reader is left; after a timed one it may be just the
  // timeout.
  taken.swap(ready_);
  taken_ += taken.size();
  return taken;
}

}  // namespace zanrip::fdb
