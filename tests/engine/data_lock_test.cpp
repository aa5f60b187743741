#include "platform/kq/data_lock.h"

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

TEST_F(DataLockTest, DataUsedUnderAnotherElementsLockStopsTheProcess) {
  DataMutex other;
  const DataLock own(mutex_);
  ExpectLockOf(own, mutex_);
  EXPECT_DEATH(
      {
        const DataLock wrong(other);
        ExpectLockOf(wrong, mutex_);
      },
      "data is used under another lock than its own");
}

TEST_F(DataLockTest, ALockThatComesBeforeTheDataLocksIsNotTakenUnderOne) {
  OuterMutex outer;
  {
    const std::lock_guard first(outer);
    const DataLock then(mutex_);
  }
  EXPECT_DEATH(
      {
        const DataLock lock(mutex_);
        const std::lock_guard wrong(outer);
      },
      "a data lock is held while taking a lock that comes before the data locks");
}

}  // namespace
}  // namespace zv::test
