// The lock of an element's data, in the service and in a client: a plain mutex, of its rank in the
// lock order. A debug build also knows which thread holds each, so that data touched without its
// lock, a lock taken twice, or a listener called under one stops the process at once. Any thread
// may call.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/kq/lock_order.h"

namespace zv {

class DataMutex {
 public:
  DataMutex() = default;
  DataMutex(const DataMutex&) = delete;
  DataMutex& operator=(const DataMutex&) = delete;

  void lock();
  void unlock();

  // Always true in a release build.
  bool HeldByThisThread() const;

  // For the accessors of the data that it guards: a debug build stops the process when the calling
  // thread does not hold it.
  void ExpectHeld() const;

 private:
  RankedMutex<LockRank::kData> mutex_{"an element's data lock"};
#ifndef NDEBUG
  std::atomic<std::thread::id> owner_;
#endif
};

// What a function that needs the data lock held takes as its argument. It names its mutex, so that
// the function can check that it is the right one.
using DataLock = std::unique_lock<DataMutex>;

// For a function that takes a DataLock: a debug build stops the process unless `lock` holds
// `mutex`, the lock of the data that the function touches, and not the lock of some other element,
// and the calling thread is the one that took it: a lock handed to a helper thread guards nothing
// that the helper does.
void ExpectLockOf(const DataLock& lock, const DataMutex& mutex);

// Listeners and data events run with no data lock held: a debug build stops the process when the
// calling thread holds one, saying `what` it was about to do.
void ExpectNoDataLockHeld(const char* what);

}  // namespace zv
