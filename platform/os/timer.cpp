#include "platform/os/timer.h"

namespace zv::os {

Timer::Timer(std::string name, Thread::Body on_expiry)
    : name_(std::move(name)), on_expiry_(std::move(on_expiry)) {}

bool Timer::Start(Duration delay) {
  const std::lock_guard lock(mutex_);
  if (stopped_) return false;
  const Duration now = Uptime();
  deadline_ = now + std::min(delay, kInfinite - now);
  changed_.Set();
  return thread_.IsRunning() || thread_.Start(name_, [this](const Event& stop) { Run(stop); });
}

void Timer::Cancel() {
  const std::lock_guard lock(mutex_);
  deadline_.reset();
  changed_.Set();
}

void Timer::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.Set();
  }
  thread_.Stop();
}

void Timer::Run(const Event& stop) {
  for (;;) {
    std::unique_lock lock(mutex_);
    if (stopped_) return;
    changed_.Reset();
    const std::optional<Duration> deadline = deadline_;
    const bool expired = deadline && *deadline <= Uptime();
    if (expired) deadline_.reset();
    lock.unlock();
    if (expired) {
      on_expiry_(stop);
    } else {
      changed_.WaitUntil(deadline.value_or(kInfinite));
    }
  }
}

}  // namespace zv::os
