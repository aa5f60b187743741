/*
 * Admits a request once both the total and its user's count are below their limits, or turns it
 * away when closed.
 */
#include "suite/common/workload.h"

namespace zv::suite {

void Workload::Close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  freed_.notify_all();
}

void Workload::Open() {
  const std::lock_guard lock(mutex_);
  closed_ = false;
}

bool Workload::Take(os::UserId user) {
  std::unique_lock lock(mutex_);
  Wait(freed_, lock,
       [&] { return closed_ || (total_ < most_of_all_ && Held(user) < most_of_a_user_); });
  if (closed_) return false;
  ++held_[user];
  ++total_;
  return true;
}

void Workload::GiveBack(os::UserId user) {
  const std::lock_guard lock(mutex_);
  if (--held_[user] == 0) held_.erase(user);
  --total_;
  // Wakes all waiters, since a single one woken might belong to a user still at the limit.
  freed_.notify_all();
}

std::size_t Workload::Held(os::UserId user) const {
  const auto held = held_.find(user);
  return held == held_.end() ? 0 : held->second;
}

}  // namespace zv::suite
