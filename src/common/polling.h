// Waiting in steps for something that cannot announce itself.
#pragma once

#include "platform/os/clock.h"

namespace zv {

enum class Polled { kDone, kTimedOut, kAborted };

// Waits one step, then asks `done`, until the time is overdrawn: limit / step + 1 times at most.
// `abort` may be null.
template <class Condition>
Polled Poll(Duration step, Duration limit, const os::Event* abort, const Condition& done) {
  const os::Event never;
  for (Duration left = limit; left >= 0ms; left -= step) {
    if ((abort ? *abort : never).Wait(step)) return Polled::kAborted;
    if (done()) return Polled::kDone;
  }
  return Polled::kTimedOut;
}

}  // namespace zv
