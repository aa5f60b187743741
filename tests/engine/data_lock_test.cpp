#include "platform/kq/data_lock.h"

#include <condition_variable>
#include <future>
#include <thread>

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
