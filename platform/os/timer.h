// A one-shot timer that can be armed again and again, after a delay or for a moment of the
// calendar.
#pragma once

#include "platform/os/thread.h"

namespace zv::os {

// Every operation may be called from any thread, also from inside the expiry. The timer must not be
// destroyed from there.
class Timer {
 public:
  // `on_expiry` runs on the timer's own thread, which is made on the first Start.
  Timer(std::string name, Thread::Body on_expiry);
  ~Timer() { Stop(); }

  // Expires once after `delay`, in place of any earlier arming. False after Stop.
  bool Start(Duration delay);

  // The same for when the calendar reaches `moment`, or as soon as the wall clock is set after
  // WallClockSets said `wall_clock_sets`, so that the expiry can look at the time again.
  bool StartAt(TimePoint moment, std::uint64_t wall_clock_sets);

  // Disarms. Does not wait for an expiry that is running, so it is safe under any lock.
  void Cancel();

  // Ends the timer for good and waits for an expiry that is running.
  void Stop();

 private:
  bool Arm(const Deadline& deadline);
  void Run(const Event& stop);

  const std::string name_;
  const Thread::Body on_expiry_;
  std::mutex mutex_;
  std::optional<Deadline> deadline_;
  bool stopped_ = false;
  Event changed_;
  Thread thread_;
};

}  // namespace zv::os
