#include "platform/os/timer.h"

namespace zv::os {

Timer::Timer(std::string name, Thread::Body on_expiry)
    : name_(std::move(name)), on_expiry_(std::move(on_expiry)) {}

bool Timer::Start(Duration delay) {
  const Duration now = Uptime();
  return Arm({.uptime = now + std::min(delay, kInfinite - now)});
}

bool Timer::StartAt(TimePoint moment, std::uint64_t wall_clock_sets) {
  return Arm({.calendar = moment, .wall_clock_sets = wall_clock_sets});
}

bool Timer::Arm(const Deadline& deadline) {
  const std::lock_guard lock(mutex_);
  if (stopped_) return false;
  deadline_ = deadline;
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
    const std::optional<Deadline> deadline = deadline_;
    const bool expired = deadline && HasPassed(*deadline);
    if (expired) deadline_.reset();
    lock.unlock();
    if (expired) {
      on_expiry_(stop);
    } else {
      changed_.WaitUntil(deadline.value_or(Deadline()));
    }
  }
}

}  // namespace zv::os
