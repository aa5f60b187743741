#include "platform/kq/data_lock.h"

#include <array>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "platform/kq/listener_list.h"
#include "src/engine/data_event.h"
#include "tests/support/basics.h"

namespace zv::test {
namespace {

class Counting final : public Object<DataEventListener> {
 public:
  void OnDataChanged(DataEvent& /*event*/) override { ++calls; }
  int calls = 0;
};

// The checks run in the debug builds, where the sanitizers run the tests.
class DataLockTest : public testing::Test {
 protected:
  void SetUp() override {
#ifdef NDEBUG
    GTEST_SKIP() << "the checks are in debug builds only";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(Succeeded(event_->Subscribe(listener_)));
  }

  const Ref<DataEvent> event_ = MakeRef<DataEvent>(u"Checked");
  const Ref<Counting> listener_ = MakeRef<Counting>();
  DataMutex mutex_;
};

TEST_F(DataLockTest, AFireUnderADataLockStopsTheProcess) {
  event_->Fire();
  EXPECT_EQ(listener_->calls, 1);
  EXPECT_DEATH(
      {
        const DataLock lock(mutex_);
        event_->Fire();
      },
      "a data lock is held while calling a listener");
}

TEST_F(DataLockTest, DataUsedWithoutItsLockOrLockedTwiceStopsTheProcess) {
  EXPECT_DEATH(mutex_.ExpectHeld(), "data is used without its lock");
  EXPECT_DEATH(
      {
        const DataLock lock(mutex_);
        const DataLock again(mutex_);
      },
      "taken again by the thread that holds it");
  const DataLock lock(mutex_);
  mutex_.ExpectHeld();
}

// The right lock guards nothing that a helper thread does with it.
TEST_F(DataLockTest, DataUsedUnderAnotherElementsLockOrOnAnotherThreadStopsTheProcess) {
  DataMutex other;
  const DataLock own(mutex_);
  ExpectLockOf(own, mutex_);
  EXPECT_DEATH(
      {
        const DataLock wrong(other);
        ExpectLockOf(wrong, mutex_);
      },
      "data is used under another lock than its own");
  EXPECT_DEATH(std::async(std::launch::async, [&] { ExpectLockOf(own, mutex_); }).get(),
               "data is used under its lock by a thread that does not hold it");
}

// A data lock taken under another is its child for good, whichever thread took them: the two
// nested the other way round stop the process before they can deadlock.
TEST_F(DataLockTest, DataLocksNestParentBeforeChildOnly) {
  DataMutex child;
  DataMutex grandchild;
  std::thread([&] {
    const DataLock parent(mutex_);
    const DataLock nested(child);
    const DataLock deeper(grandchild);
  }).join();
  {
    const DataLock alone(child);
    const DataLock nested(grandchild);
  }
  {
    const DataLock parent(mutex_);
    const DataLock skipping(grandchild);  // A child's child may be taken under it too.
  }
  EXPECT_DEATH(
      {
        const DataLock held(child);
        const DataLock wrong(mutex_);
      },
      "the lock order is broken: an element's data lock is taken while an element's data lock "
      "is held, and they have nested the other way round");
}

// Each case takes some locks in turn on this thread, then the last group, which inverts the order
// but would not deadlock here: the check must stop it before the lock is waited for, against every
// lock held and however many children a lock has had.
struct Inversion {
  const char* name;
  std::vector<std::vector<int>> before;  // Groups taken in turn, each let go of before the next.
  std::vector<int> inverted;
};
void PrintTo(const Inversion& inversion, std::ostream* out) { *out << inversion.name; }

class DataLockInversionTest : public DataLockTest, public testing::WithParamInterface<Inversion> {};

std::vector<int> Children(int count) {
  std::vector<int> group{0};
  for (int child = 1; child <= count; ++child) group.push_back(child);
  return group;
}

TEST_P(DataLockInversionTest, StopsTheLastGroup) {
  std::array<DataMutex, 40> mutexes;
  const auto take = [&](const std::vector<int>& group) {
    std::vector<DataLock> held;
    held.reserve(group.size());
    for (const int index : group) held.emplace_back(mutexes.at(index));
  };
  // One after another, so that a child is let go of before the next is taken.
  for (const auto& group : GetParam().before) {
    if (group.size() > 2) {
      const DataLock parent(mutexes.at(group[0]));
      for (std::size_t i = 1; i < group.size(); ++i) take({group[i]});
    } else {
      take(group);
    }
  }
  EXPECT_DEATH(take(GetParam().inverted), "they have nested the other way round");
}

INSTANTIATE_TEST_SUITE_P(Gaps, DataLockInversionTest,
                         testing::Values(
                             // The lock under the topmost one of its rank is not the only one held.
                             Inversion{"UnderAnyHeld", {{0, 1}}, {1, 2, 0}},
                             // Nested the other way round through a third lock.
                             Inversion{"ThroughAnother", {{0, 1}, {1, 2}}, {2, 0}},
                             // A parent with more children than a small table holds.
                             Inversion{"PastManyChildren", {Children(30)}, {30, 0}}),
                         [](const auto& info) { return info.param.name; });

// Two threads that take two data locks the other way round really deadlock; the second stops
// before it waits.
TEST_F(DataLockTest, ARealDeadlockStopsBeforeItWaits) {
  DataMutex child;
  EXPECT_DEATH(
      {
        std::latch first_taken(2);  // Neither takes its second lock before both hold their first.
        std::thread other([&] {
          const DataLock parent(mutex_);
          first_taken.arrive_and_wait();
          const DataLock nested(child);
        });
        const DataLock held(child);
        first_taken.arrive_and_wait();
        const DataLock wrong(mutex_);
        other.join();
      },
      "they have nested the other way round");
}

// A wait for a thread under a lock that the thread takes, whichever comes first: the thread's take,
// or the wait.
TEST_F(DataLockTest, AWaitForAThreadThatTakesAHeldLockStopsTheProcess) {
  RequestMutex request{"the request lock"};
  RankedMutex<LockRank::kSourceUpdate> update{"the update lock"};
  EXPECT_DEATH(
      {
        const std::lock_guard held(update);
        lock_order::Get(
            std::async(std::launch::async, [&] { const std::lock_guard wrong(update); }));
      },
      "a thread deadlocks: a future is waited for while the update lock is held, and the thread "
      "that it waits for is taking the update lock");
  EXPECT_DEATH(
      {
        const std::lock_guard held(update);
        std::thread other([&] {
          const std::lock_guard first(request);
          const std::lock_guard wrong(update);
        });
        lock_order::Join(other);
      },
      "a thread is joined while the update lock is held, and the thread that it waits for is "
      "taking the update lock under the request lock");
  // A thread that takes none of them, and one that takes the lock once the waiter has let go.
  {
    const std::lock_guard held(update);
    lock_order::Get(std::async(std::launch::async, [&] { const DataLock data(mutex_); }));
  }
  std::thread after([&] { const std::lock_guard lock(update); });
  lock_order::Join(after);
}

// Remove waits for a call under way, which may want any lock that the remover holds.
TEST_F(DataLockTest, ARemoveUnderAnyLockStopsTheProcess) {
  ListenerList<int> list;
  RankedMutex<LockRank::kSourceUpdate> update{"the update lock"};
  const auto id = list.Add(1);
  EXPECT_DEATH(
      {
        const std::lock_guard held(update);
        list.Remove(id);
      },
      "a listener is removed while the update lock is held");
  EXPECT_DEATH(
      {
        const DataLock held(mutex_);
        list.Remove(id);
      },
      "a listener is removed while an element's data lock is held");
  EXPECT_TRUE(list.Remove(id));
}

// A lock taken against the order stops the process, naming both locks, whatever else the thread
// holds or has let go of; locks in the order, and data locks under each other, go through.
TEST_F(DataLockTest, ALockTakenAgainstTheOrderStopsTheProcess) {
  RankedMutex<LockRank::kRequest> request{"the request lock"};
  RankedMutex<LockRank::kSourceUpdate> update{"the update lock"};
  LeafMutex leaf{"the leaf"};
  LeafMutex other_leaf{"the other leaf"};
  DataMutex child;
  {
    std::unique_lock first(request);
    const std::lock_guard second(update);
    first.unlock();  // Let go of out of order.
    const DataLock consumer(mutex_);
    const DataLock nested(child);
    const std::lock_guard last(leaf);
  }
  {
    const std::lock_guard again(request);  // Nothing is held any more.
  }

  EXPECT_DEATH(
      {
        const std::lock_guard held(update);
        const std::lock_guard wrong(request);
      },
      "the lock order is broken: the request lock is taken while the update lock is held");
  EXPECT_DEATH(
      {
        const DataLock held(mutex_);
        const std::lock_guard wrong(update);
      },
      "the lock order is broken: the update lock is taken while an element's data lock is held");
  EXPECT_DEATH(
      {
        const std::lock_guard held(leaf);
        const std::lock_guard wrong(other_leaf);
      },
      "the other leaf is taken while the leaf is held");
}

// A thread that waits keeps the rank of the lock that it waits with, and has it back after.
TEST_F(DataLockTest, AWaitKeepsTheRankOfItsLock) {
  RankedMutex<LockRank::kSourceUpdate> update{"the update lock"};
  std::condition_variable condition;
  bool ready = false;
  std::thread other([&] {
    const std::lock_guard lock(update);
    ready = true;
    condition.notify_all();
  });
  std::unique_lock lock(update);
  Wait(condition, lock, [&] { return ready; });
  lock.unlock();
  other.join();
  EXPECT_DEATH(
      {
        std::unique_lock held(update);
        Wait(condition, held, [] { return true; });
        const std::lock_guard wrong(update);
      },
      "the update lock is taken again by the thread that holds it");
}

}  // namespace
}  // namespace zv::test
