/*
 * Tells the time and blocks threads until an event is set or a deadline passes. Sleep, the waits
 * of Event and WaitAny all go through Waiter::Wait when they have to block. It puts a waiter on
 * the list of each event and, if the wait can run out, on that of the one shared Clock. Event::Set
 * and changes to the clock walk those lists and wake the threads, and each woken thread looks at
 * its events and the time for itself. ManualClock acts by changing the shared Clock, from which
 * Uptime and Now then take their values.
 */
#include "platform/os/clock.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/os/thread_name.h"

namespace zv::os {

namespace chrono = std::chrono;

// A waiter's place in the list of one event.
struct Event::Link {
  Waiter* waiter = nullptr;
  Link* next = nullptr;
};

// One thread in one wait. Lock order: an event or the clock, then the waiter.
class Waiter {
 public:
  using Link = Event::Link;

  // `links` has one entry for each event.
  static std::optional<std::size_t> Wait(std::span<const Event* const> events,
                                         std::span<Link> links, const Deadline& deadline);

  // Makes the thread look at its events and the time again.
  void Wake() {
    {
      const std::lock_guard lock(mutex_);
      woken_ = true;
    }
    // The waiter cannot be gone by now: the caller holds the mutex of a list that it is on, and it
    // needs that mutex to leave.
    wake_.notify_one();
  }

  // Set when one of its events is: the thread is about to leave, though it is still listed.
  std::atomic<bool> event_set = false;

  // Guarded by the clock.
  Deadline deadline;
  Waiter* next_timed = nullptr;

 private:
  // A wake that came before the thread got here is not lost, since `woken_` is still set and the
  // wait returns at once. Returning says nothing about the reason; Wait finds that out.
  void Block(std::optional<Duration> real_time) {
    std::unique_lock lock(mutex_);
    const auto woken = [&] { return woken_; };
    if (real_time) {
      wake_.wait_for(lock, *real_time, woken);
    } else {
      wake_.wait(lock, woken);
    }
    woken_ = false;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
};

namespace {

// Longer waits count as endless, which keeps the arithmetic on deadlines from overflowing.
constexpr Duration kLongestWait = chrono::years(100);
// Real time, even under a manual clock. After it AwaitWait gives up and returns false.
constexpr auto kPatience = 30s;

// Works on the pointer that leads to the node, so the head needs no case of its own. The node must
// be on the list, and the caller holds the mutex that guards it.
template <class Node>
void Unlink(Node*& head, Node* Node::*next, const Node& node) {
  Node** place = &head;
  while (*place != &node) place = &((*place)->*next);
  *place = node.*next;
}

Duration RealUptime() {
  return chrono::floor<Duration>(chrono::steady_clock::now().time_since_epoch());
}

struct Clock {
  static Clock& Get() {
    static auto* clock = new Clock;  // Threads may still wait while the process ends.
    return *clock;
  }

  // With `mutex` held.
  void WakeTimed() const {
    for (Waiter* waiter = timed; waiter; waiter = waiter->next_timed) waiter->Wake();
  }
  void Advance(Duration duration) {
    manual_uptime = manual_uptime.load() + duration;
    manual_now = manual_now.load() + duration;
    WakeTimed();
  }
  void WallClockWasSet() {
    ++wall_clock_sets;
    WakeTimed();
  }

  // The deadline is fixed before a skipped wait moves the time. At a manual uptime of 10 s, a wait
  // of 5 s with that skip length gets the deadline 15 s and moves the uptime to 15 s, so it has
  // passed before the thread would block.
  Duration DeadlineAfter(Duration timeout) {
    if (timeout > kLongestWait) return kInfinite;
    const Duration deadline = Uptime() + timeout;
    if (!manual) return deadline;
    const std::lock_guard lock(mutex);
    if (timeout == skip_length) {
      ++skipped;
      Advance(timeout);
    }
    return deadline;
  }

  void AddTimed(Waiter& waiter, const Deadline& deadline) {
    const std::lock_guard lock(mutex);
    waiter.deadline = deadline;
    waiter.next_timed = std::exchange(timed, &waiter);
    wait_began.notify_all();
  }
  // A waiter whose event was set and reset again before it looked waits on after all.
  void WaitsOn() {
    const std::lock_guard lock(mutex);
    wait_began.notify_all();
  }
  void RemoveTimed(const Waiter& waiter) {
    const std::lock_guard lock(mutex);
    Unlink(timed, &Waiter::next_timed, waiter);
  }

  // The system tells of a setting of its wall clock only to a timer on that clock that was armed
  // before. So one is armed, for a moment that never comes, before anybody learns the count.
  void WatchWallClock() {
    const std::lock_guard lock(mutex);
    if (watching) return;
    // Set before the attempt, so there is only one. If it fails, the count moves only through
    // ManualClock::SetNow.
    watching = true;
    const int timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
    if (timer < 0 || !ArmForNever(timer)) {
      if (timer >= 0) close(timer);
      return;
    }
    try {
      std::thread([this, timer] { Watch(timer); }).detach();
    } catch (const std::system_error&) {
      close(timer);
    }
  }
  static bool ArmForNever(int timer) {
    // The time is absolute, counted from 1970, so this falls around the year 2170.
    constexpr auto kNever = chrono::duration_cast<chrono::seconds>(chrono::years(200));
    itimerspec never{};
    never.it_value.tv_sec = kNever.count();
    return timerfd_settime(timer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never, nullptr) ==
           0;
  }
  void Watch(int timer) {
    SetThreadName("WallClockWatch");
    for (;;) {
      std::uint64_t expiries = 0;
      if (read(timer, &expiries, sizeof expiries) >= 0 || errno == EINTR) continue;
      // ECANCELED is how the read reports that the wall clock was set. The timer is armed again
      // before the count goes up, so whoever sees the new count is already covered for the next
      // setting. Any other error ends the watch.
      if (errno != ECANCELED || !ArmForNever(timer)) break;
      const std::lock_guard lock(mutex);
      WallClockWasSet();
    }
    close(timer);
  }

  std::mutex mutex;
  std::condition_variable wait_began;
  Waiter* timed = nullptr;
  std::optional<Duration> skip_length;
  int skipped = 0;
  bool watching = false;

  // Written with `mutex` held.
  std::atomic<bool> manual = false;
  std::atomic<Duration> manual_uptime{};
  std::atomic<Duration> manual_now{};
  std::atomic<Duration> uptime_lead{};  // How far manual clocks have left the real one behind.
  std::atomic<std::uint64_t> wall_clock_sets = 0;
};

// Blocks until some thread waits in a way that `matches`.
template <class Matches>
bool AwaitWaiter(const Matches& matches) {
  Clock& clock = Clock::Get();
  std::unique_lock lock(clock.mutex);
  return clock.wait_began.wait_for(lock, kPatience, [&] {
    for (const Waiter* waiter = clock.timed; waiter; waiter = waiter->next_timed) {
      if (!waiter->event_set && matches(*waiter)) return true;
    }
    return false;
  });
}

// How long a waiter on the real clock may block before it looks at the time again.
Duration RealTimeLeft(const Deadline& deadline) {
  // The nearer end counts: with 5 s of uptime left and a calendar moment 2 s away this gives 2 s.
  // A moment already past gives zero, not a negative time.
  Duration left = deadline.uptime - Uptime();
  if (deadline.calendar) left = std::min(left, *deadline.calendar - Now());
  return std::clamp(left, Duration::zero(), kLongestWait);
}

// Get allocates on its first call, which this keeps out of the waits made later.
[[maybe_unused]] const Clock& kMadeAtLoad = Clock::Get();

}  // namespace

std::optional<std::size_t> Waiter::Wait(std::span<const Event* const> events, std::span<Link> links,
                                        const Deadline& deadline) {
  const auto first_set = [&]() -> std::optional<std::size_t> {
    const auto found = std::ranges::find_if(events, &Event::IsSet);
    if (found == events.end()) return std::nullopt;
    return found - events.begin();
  };
  std::optional<std::size_t> index = first_set();
  // An event that is set counts even when the deadline has passed too. A wait with no time left is
  // only a look and joins no list.
  if (index || HasPassed(deadline)) return index;

  Waiter waiter;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const std::lock_guard lock(events[i]->mutex_);
    // An event set after the first look but before this line wakes nobody here; the loop below
    // looks again before it blocks.
    links[i] = {&waiter, std::exchange(events[i]->waiting_, &links[i])};
  }
  Clock& clock = Clock::Get();
  const bool timed = deadline.uptime - Uptime() <= kLongestWait || deadline.calendar;
  if (timed) clock.AddTimed(waiter, deadline);

  for (;;) {
    // Cleared before the look at the events. Cleared after it, the mark of an event set in between
    // would be lost, and AwaitWait would take this thread for one still waiting.
    const bool event_was_set = waiter.event_set.exchange(false);
    index = first_set();
    if (index || HasPassed(deadline)) break;
    if (event_was_set && timed) clock.WaitsOn();
    // Under a manual clock the thread blocks until it is woken, as real time says nothing about
    // its deadline. The destructor of ManualClock wakes it to count real time again.
    waiter.Block(timed && !clock.manual ? std::optional(RealTimeLeft(deadline)) : std::nullopt);
  }

  if (timed) clock.RemoveTimed(waiter);
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Set walks the list under this mutex, so once the link is off, no thread can reach it or the
    // waiter through this event.
    const std::lock_guard lock(events[i]->mutex_);
    Unlink(events[i]->waiting_, &Link::next, links[i]);
  }
  return index;
}

// Takes no lock, because it is also called with the clock's mutex held, by the constructor of
// ManualClock and the test in AwaitWait.
Duration Uptime() {
  const Clock& clock = Clock::Get();
  return clock.manual ? clock.manual_uptime.load() : RealUptime() + clock.uptime_lead.load();
}

TimePoint Now() {
  const Clock& clock = Clock::Get();
  return clock.manual ? TimePoint(clock.manual_now.load())
                      : chrono::floor<Duration>(chrono::system_clock::now());
}

SystemTime UtcNow() { return ToSystemTime(Now()); }

SystemTime LocalNow() { return UtcToLocal(UtcNow()).value_or(SystemTime{}); }

void Sleep(Duration duration) {
  Waiter::Wait({}, {}, {.uptime = Clock::Get().DeadlineAfter(duration)});
}

std::uint64_t WallClockSets() {
  Clock& clock = Clock::Get();
  clock.WatchWallClock();
  return clock.wall_clock_sets;
}

bool HasPassed(const Deadline& deadline) {
  if (deadline.uptime <= Uptime()) return true;
  return deadline.calendar &&
         (*deadline.calendar <= Now() || Clock::Get().wall_clock_sets != deadline.wall_clock_sets);
}

void Event::Set() {
  const std::lock_guard lock(mutex_);
  if (std::exchange(set_, true)) return;
  for (Link* link = waiting_; link; link = link->next) {
    link->waiter->event_set = true;
    link->waiter->Wake();
  }
}

void Event::Reset() {
  const std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::IsSet() const {
  const std::lock_guard lock(mutex_);
  return set_;
}

bool Event::Wait(Duration timeout) const {
  // Looks first, so that a wait on an event already set neither moves a manual clock nor counts as
  // skipped.
  return IsSet() || WaitUntil(Clock::Get().DeadlineAfter(timeout));
}

bool Event::WaitUntil(Duration uptime) const { return WaitUntil(Deadline{.uptime = uptime}); }

bool Event::WaitUntil(const Deadline& deadline) const {
  const Event* const self = this;
  Link link;
  return Waiter::Wait({&self, 1}, {&link, 1}, deadline).has_value();
}

std::optional<std::size_t> WaitAny(std::span<const Event* const> events, Duration timeout) {
  return WaitAny(events, Deadline{.uptime = Clock::Get().DeadlineAfter(timeout)});
}

std::optional<std::size_t> WaitAny(std::span<const Event* const> events, const Deadline& deadline) {
  std::vector<Waiter::Link> links(events.size());
  return Waiter::Wait(events, links, deadline);
}

ManualClock::ManualClock() {
  Clock& clock = Clock::Get();
  const std::lock_guard lock(clock.mutex);
  clock.manual_uptime = Uptime();
  clock.manual_now = Now().time_since_epoch();
  clock.skipped = 0;
  // Comes last, since readers without the lock must find the manual times filled in once they see
  // this flag.
  clock.manual = true;
}

ManualClock::~ManualClock() {
  Clock& clock = Clock::Get();
  const std::lock_guard lock(clock.mutex);
  // Lets Uptime go on from where the manual clock stood: with that at 130 s and the real one at
  // 102 s the lead is 28 s. It is negative when real time has run further.
  clock.uptime_lead = clock.manual_uptime.load() - RealUptime();
  clock.skip_length.reset();
  clock.manual = false;
  clock.WakeTimed();
}

void ManualClock::Advance(Duration duration) {
  Clock& clock = Clock::Get();
  const std::lock_guard lock(clock.mutex);
  clock.Advance(duration);
}

void ManualClock::SetNow(TimePoint now) {
  Clock& clock = Clock::Get();
  const std::lock_guard lock(clock.mutex);
  clock.manual_now = now.time_since_epoch();
  clock.WallClockWasSet();
}

bool ManualClock::AwaitWait(Duration remaining) {
  return AwaitWaiter(
      [&](const Waiter& waiter) { return waiter.deadline.uptime - Uptime() == remaining; });
}

bool ManualClock::AwaitWait(TimePoint moment) {
  return AwaitWaiter([&](const Waiter& waiter) { return waiter.deadline.calendar == moment; });
}

void ManualClock::SkipWaits(Duration length) {
  Clock& clock = Clock::Get();
  const std::lock_guard lock(clock.mutex);
  clock.skip_length = length;
}

int ManualClock::skipped_waits() const {
  Clock& clock = Clock::Get();
  const std::lock_guard lock(clock.mutex);
  return clock.skipped;
}

}  // namespace zv::os
