/*
 * Checks that the pool runs its queued items in order on a worker that ends when idle, and that no
 * item is lost when a shutdown or the idle timeout comes in between.
 */
#include "src/engine/work_item_pool.h"

#include <filesystem>

#include "tests/support/basics.h"

namespace zv::test {
namespace {

class Item final : public IWorkItem {
 public:
  explicit Item(os::Thread::Body body) : body_(std::move(body)) {}
  void Run(const os::Event& stop) override { body_(stop); }

 private:
  os::Thread::Body body_;
};

HRESULT Queue(WorkItemPool& pool, os::Thread::Body body) {
  return pool.QueueItem(std::make_unique<Item>(std::move(body)));
}

// The directory has one entry for each thread of this process.
auto ThreadCount() {
  return std::ranges::distance(std::filesystem::directory_iterator("/proc/self/task"));
}

TEST(WorkItemPoolTest, RunsEverythingQueuedInOrderEvenPastAnExceptionAndAShutdown) {
  WorkItemPool pool;
  EXPECT_EQ(Queue(pool, {}), E_HANDLE);
  pool.Initialize();
  EXPECT_EQ(pool.QueueItem(nullptr), E_INVALIDARG);

  std::vector<int> order;
  Queue(pool, [&](const os::Event& stop) {
    // Holds the worker until the shutdown has begun, so the three items below are still queued by
    // then. From inside an item, queueing is refused and a shutdown would wait for its own thread.
    stop.Wait();
    EXPECT_EQ(Queue(pool, {}), E_ABORT);
    EXPECT_EQ(pool.Shutdown(), E_POSSIBLE_DEADLOCK);
    throw std::bad_alloc();
  });
  for (int i = 0; i < 3; ++i) Queue(pool, [&, i](const os::Event&) { order.push_back(i); });
  EXPECT_EQ(pool.Shutdown(), S_OK);
  EXPECT_THAT(order, testing::ElementsAre(0, 1, 2));
  EXPECT_EQ(Queue(pool, {}), E_HANDLE);
}

TEST(WorkItemPoolTest, TheIdleWorkerEndsAndNoItemIsLostAsItDoes) {
  os::ManualClock clock;
  WorkItemPool pool;
  pool.Initialize();
  for (int round = 0; round < 200; ++round) {
    os::Event ran;
    ASSERT_EQ(Queue(pool, [&](const os::Event&) { ran.Set(); }), S_OK);
    ASSERT_TRUE(Eventually([&] { return ran.IsSet(); }));
    ASSERT_TRUE(clock.AwaitWait(WorkItemPool::kIdleTimeout));
    const auto with_worker = ThreadCount();
    clock.Advance(WorkItemPool::kIdleTimeout);
    // Later rounds skip this check and queue at once, so that the new item meets the worker just
    // as it ends.
    if (round == 0) {
      EXPECT_TRUE(Becomes(ThreadCount, with_worker - 1));
    }
  }
}

}  // namespace
}  // namespace zv::test
