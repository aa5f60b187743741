// For the elements whose status follows from a date: the clock moves past a limit while the service
// runs idle, and the element must follow by itself.
#pragma once

#include <atomic>

#include "sdk/zvDataPr/change_listener.h"
#include "tests/support/service_test.h"

namespace zv::test {

class DatedTest : public ServiceTest {
 protected:
  // Time passes, or the wall clock is set.
  enum class Move { kPass, kJump };

  // Moves the clock on by `by` and returns how often the element pushed its data meanwhile, once it
  // shows `status`. Time that passes stops a second short, where the calendar alarm must be waiting
  // for that very moment.
  int PushesOfMove(os::ManualClock& clock, DWORD element, Move move, Duration by, DWORD status) {
    std::atomic<int> pushes = 0;
    const auto listener = MakeRef<ChangeListener>([&] { ++pushes; });
    Element(element)->Subscribe(listener, 0);
    if (move == Move::kPass) {
      clock.Advance(by - 1s);
      EXPECT_TRUE(clock.AwaitWait(os::Now() + 1s));
      clock.Advance(1s);
    } else {
      clock.SetNow(os::Now() + by);
    }
    EXPECT_TRUE(Shows(element, key::Status, status));
    // Pushes keep their order, so a second one would have come before this.
    const auto marker = static_cast<DWORD>(by.count());
    EXPECT_EQ(Set(id::InstallState, marker), S_OK);
    EXPECT_TRUE(Shows(id::InstallState, marker));
    Element(element)->Unsubscribe(listener.get());
    return pushes;
  }
};

}  // namespace zv::test
