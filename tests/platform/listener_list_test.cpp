#include "platform/kq/listener_list.h"

#include <future>
#include <thread>

#include "platform/kq/object.h"
#include "platform/os/clock.h"
#include "tests/support/basics.h"

namespace zv::test {
namespace {

using Calls = ListenerList<std::function<void()>>;

void CallAll(const Calls& list) {
  list.ForEach([](const std::function<void()>& call) { call(); });
}

TEST(ListenerListTest, RemoveWaitsForACallUnderWayAndNothingIsCalledAfterIt) {
  Calls list;
  os::Event entered;
  os::Event release;
  std::atomic<int> calls = 0;
  std::atomic<bool> finished = false;
  const Calls::Id id = list.Add([&] {
    if (++calls > 1) return;
    entered.Set();
    release.Wait();
    finished = true;
  });
  std::thread caller([&] { CallAll(list); });
  ASSERT_TRUE(entered.Wait(kPatience));

  std::atomic<bool> removed = false;
  std::thread remover([&] {
    EXPECT_TRUE(list.Remove(id));
    EXPECT_TRUE(finished);
    removed = true;
  });
  // Once the remover has taken it out, other calls pass it by, and it still waits for the first.
  ASSERT_TRUE(Eventually([&] {
    const int before = calls;
    CallAll(list);
    return calls == before;
  }));
  EXPECT_FALSE(removed);
  release.Set();
  remover.join();
  caller.join();
  EXPECT_TRUE(removed);
  const int before = calls;
  CallAll(list);
  EXPECT_EQ(calls, before);
}

TEST(ListenerListTest, AListenerLeavesFromInsideItsCallAndAnotherThatLeftIsPassedBy) {
  Calls list;
  std::vector<std::string> heard;
  Calls::Id second = 0;
  const Calls::Id first = list.Add([&] {
    heard.push_back("first");
    EXPECT_TRUE(list.Remove(first));
    EXPECT_TRUE(list.Remove(second));
  });
  second = list.Add([&] { heard.push_back("second"); });
  list.Add([&] { heard.push_back("third"); });

  CallAll(list);
  CallAll(list);
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "third", "third"}));
  EXPECT_FALSE(list.Remove(first));
}

// A listener that left during its own call is let go of when the call ends, and with no lock held:
// what it owns may take any lock when it goes, this list's own among them.
TEST(ListenerListTest, AListenerThatLeftIsLetGoOfWithNoLockHeld) {
  Calls list;
  os::Event let_go;
  struct Owned {
    Calls& list;
    os::Event& let_go;
    ~Owned() {
      list.Remove(list.Add([] {}));
      let_go.Set();
    }
  };
  Calls::Id id = 0;
  id = list.Add([&list, &id, owned = std::make_shared<Owned>(list, let_go)] { list.Remove(id); });

  std::thread caller([&] { CallAll(list); });
  ASSERT_TRUE(let_go.Wait(kPatience));
  caller.join();
}

TEST(ListenerListTest, TheListHoldsNoListenerThatLeftThoughACallIsUnderWay) {
  Calls list;
  os::Event entered;
  os::Event release;
  list.Add([&] {
    entered.Set();
    release.Wait();
  });
  auto owned = std::make_shared<int>();
  const std::weak_ptr<int> watched = owned;
  const Calls::Id leaving = list.Add([owned = std::move(owned)] {});
  std::thread caller([&] { CallAll(list); });
  ASSERT_TRUE(entered.Wait(kPatience));

  EXPECT_TRUE(list.Remove(leaving));
  EXPECT_TRUE(watched.expired());
  release.Set();
  caller.join();
}

class IHearing : public IObject {
 public:
  static constexpr Guid kIid = "{3F0C2A9E-5B7D-4E61-8C24-7A1D9E0B5F33}"_guid;
};

class Hearing final : public Object<IHearing> {};

TEST(ListenerListTest, ASubscriberKeepsItsFirstCookieAndTheHooksRunAtTheEnds) {
  SubscriberList<IHearing, int> list;
  const Ref<IHearing> one = MakeRef<Hearing>();
  const Ref<IHearing> two = MakeRef<Hearing>();
  int firsts = 0;
  int lasts = 0;
  const auto first = [&] { ++firsts; };
  const auto last = [&] { ++lasts; };
  EXPECT_EQ(list.Add(one, 1, first), S_OK);
  EXPECT_EQ(list.Add(one, 2, first), S_OK);
  EXPECT_EQ(list.Add(two, 3, first), S_OK);
  std::vector<int> cookies;
  list.ForEach([&](IHearing&, int cookie) { cookies.push_back(cookie); });
  EXPECT_EQ(cookies, (std::vector<int>{1, 3}));

  EXPECT_EQ(list.Remove(one.get(), last), S_OK);
  EXPECT_EQ(list.Remove(one.get(), last), S_OK);
  EXPECT_EQ(lasts, 0);
  EXPECT_EQ(list.Remove(two.get(), last), S_OK);
  EXPECT_EQ(firsts, 1);
  EXPECT_EQ(lasts, 1);
}

// A thread that adds the first listener while another still runs the hook for the last one that
// left must not have its hook undone by that one: what the first hook starts runs while anyone
// listens.
TEST(ListenerListTest, TheHooksOfAnAddAndARemoveAtOnceEndAsTheListIs) {
  Calls list;
  std::atomic<bool> active = true;
  os::Event in_last_hook;
  os::Event release;
  const Calls::Id id = list.Add([] {});
  std::thread remover([&] {
    list.Remove([&](const auto&, Calls::Id given) { return given == id; },
                [&] {
                  in_last_hook.Set();
                  release.Wait();
                  active = false;
                });
  });
  ASSERT_TRUE(in_last_hook.Wait(kPatience));
  auto adder = std::async(std::launch::async, [&] {
    list.Add([] {}, [](const auto&) { return false; }, [&] { active = true; });
  });
  // The add cannot finish its hook before the remove's hook has: it is given the time to try.
  adder.wait_for(std::chrono::milliseconds(100));
  release.Set();
  remover.join();
  adder.get();
  EXPECT_TRUE(active);
}

}  // namespace
}  // namespace zv::test
