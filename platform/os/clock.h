// The time, and every way of waiting for it. All of it follows a ManualClock while one exists, so
// a test moves through a time-out instead of sleeping through it. Any thread may call.
#pragma once

#include <mutex>
#include <optional>
#include <span>

#include "platform/os/system_time.h"
#include "platform/os/types.h"

namespace zv::os {

// Time since some fixed moment; never goes back.
Duration Uptime();
TimePoint Now();
SystemTime UtcNow();
SystemTime LocalNow();

void Sleep(Duration duration);

class Waiter;

// A flag that threads can wait for. Once set it stays set, until Reset.
class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;

  // True when the event is set, false when the time ran out. Never allocates.
  bool Wait(Duration timeout = kInfinite) const;
  bool WaitUntil(Duration uptime) const;

 private:
  friend class Waiter;
  struct Link;

  mutable std::mutex mutex_;
  mutable Link* waiting_ = nullptr;
  bool set_ = false;
};

// The index of the first event that is set, or nothing when the time ran out.
std::optional<std::size_t> WaitAny(std::span<const Event* const> events,
                                   Duration timeout = kInfinite);
inline std::optional<std::size_t> WaitAny(std::initializer_list<const Event*> events,
                                          Duration timeout = kInfinite) {
  return WaitAny(std::span(events.begin(), events.size()), timeout);
}

// Holds the time of the whole process still, for as long as it lives.
class ManualClock {
 public:
  ManualClock();
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  // Moves the time on and ends every wait that has run out by then.
  void Advance(Duration duration);

  // Sets the calendar without ending any wait.
  void SetNow(TimePoint now);

  // Blocks until some thread is in a wait with that much time left. A wait whose event has been set
  // is over, though its thread may not have left it yet. False when none came.
  [[nodiscard]] bool AwaitWait(Duration remaining);

  // From now on a wait of exactly this length moves the time on by itself, so that a retry loop
  // runs through in moments. `skipped_waits` counts them.
  void SkipWaits(Duration length);
  int skipped_waits() const;
};

}  // namespace zv::os
