#include "platform/kq/data_lock.h"

namespace zv {

#ifndef NDEBUG

using lock_order::Stop;

void DataMutex::lock() {
  mutex_.lock();
  owner_ = std::this_thread::get_id();
}

void DataMutex::unlock() {
  owner_ = std::thread::id();
  mutex_.unlock();
}

bool DataMutex::HeldByThisThread() const { return owner_ == std::this_thread::get_id(); }

void DataMutex::ExpectHeld() const {
  if (!HeldByThisThread()) Stop("data is used without its lock");
}

void ExpectNoDataLockHeld(const char* what) {
  if (lock_order::HeldOfRank(LockRank::kData) != 0) Stop("a data lock is held while ", what);
}

void ExpectLockOf(const DataLock& lock, const DataMutex& mutex) {
  if (lock.mutex() != &mutex || !lock.owns_lock())
    Stop("data is used under another lock than its own");
  if (!mutex.HeldByThisThread())
    Stop("data is used under its lock by a thread that does not hold it");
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
