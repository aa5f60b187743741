#include "platform/kq/data_lock.h"

#include <cstdio>
#include <cstdlib>

#include "platform/os/thread.h"
#include "platform/os/trace.h"

namespace zv {

#ifndef NDEBUG

namespace {

os::PerThreadCount& HeldDataLocks() {
  static os::PerThreadCount held;
  return held;
}

// Aborts rather than throws: the fault is in the code, and the stack shows where.
[[noreturn]] void Stop(const char* why, const char* what = "") {
  trace::Error("{}{}", why, what);
  std::fprintf(stderr, "%s%s\n", why, what);
  std::abort();
}

}  // namespace

void DataMutex::lock() {
  if (HeldByThisThread()) Stop("a data lock is taken again by the thread that holds it");
  mutex_.lock();
  owner_ = std::this_thread::get_id();
  HeldDataLocks().Add(1);
}

void DataMutex::unlock() {
  HeldDataLocks().Add(-1);
  owner_ = std::thread::id();
  mutex_.unlock();
}

bool DataMutex::HeldByThisThread() const { return owner_ == std::this_thread::get_id(); }

void DataMutex::ExpectHeld() const {
  if (!HeldByThisThread()) Stop("data is used without its lock");
}

void ExpectNoDataLockHeld(const char* what) {
  if (HeldDataLocks().Get() != 0) Stop("a data lock is held while ", what);
}

void ExpectLockOf(const DataLock& lock, const DataMutex& mutex) {
  if (lock.mutex() != &mutex || !lock.owns_lock())
    Stop("data is used under another lock than its own");
}

#else

void DataMutex::lock() { mutex_.lock(); }
void DataMutex::unlock() { mutex_.unlock(); }
bool DataMutex::HeldByThisThread() const { return true; }
void DataMutex::ExpectHeld() const {}
void ExpectNoDataLockHeld(const char* /*what*/) {}
void ExpectLockOf(const DataLock& /*lock*/, const DataMutex& /*mutex*/) {}

#endif

}  // namespace zv
