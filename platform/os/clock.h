// The time, and every way of waiting for it. All of it follows a ManualClock while one exists, so
// a test moves through a time-out instead of sleeping through it. Any thread may call.
#pragma once

#include <cstdint>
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

// How often the wall clock has been set since the process began, by anyone. The calendar (Now)
// jumps then, forward or back, while Uptime goes on as before.
std::uint64_t WallClockSets();

// When a wait ends by itself: at a point of Uptime, or once the calendar has reached a moment. A
// setting of the wall clock can bring that moment nearer or push it away, so a wait for one also
// ends when the clock has been set since the count given with it, and its waiter looks again.
struct Deadline {
  Duration uptime = kInfinite;
  std::optional<TimePoint> calendar;
  std::uint64_t wall_clock_sets = 0;  // What WallClockSets said before the moment was chosen.
};
bool HasPassed(const Deadline& deadline);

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
  bool WaitUntil(const Deadline& deadline) const;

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
std::optional<std::size_t> WaitAny(std::span<const Event* const> events, const Deadline& deadline);

// Holds the time of the whole process still, for as long as it lives.
class ManualClock {
 public:
  ManualClock();
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  // Moves the time on and ends every wait that has run out by then.
  void Advance(Duration duration);

  // Sets the wall clock, as its owner may: waits for an uptime go on, and waits for a moment of the
  // calendar end, as they do when the real clock is set.
  void SetNow(TimePoint now);

  // Blocks until some thread is in a wait with that much time left, or for that moment of the
  // calendar. A wait whose event has been set is over, though its thread may not have left it yet.
  // False when none came.
  [[nodiscard]] bool AwaitWait(Duration remaining);
  [[nodiscard]] bool AwaitWait(TimePoint moment);

  // From now on a wait of exactly this length moves the time on by itself, so that a retry loop
  // runs through in moments. `skipped_waits` counts them.
  void SkipWaits(Duration length);
  int skipped_waits() const;
};

}  // namespace zv::os
