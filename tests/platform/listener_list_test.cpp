#include "platform/kq/listener_list.h"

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
  int firsts = 0;
  int lasts = 0;
  SubscriberList<IHearing, int> list([&] { ++firsts; }, [&] { ++lasts; });
  const Ref<IHearing> one = MakeRef<Hearing>();
  const Ref<IHearing> two = MakeRef<Hearing>();
  EXPECT_EQ(list.Add(one, 1), S_OK);
  EXPECT_EQ(list.Add(one, 2), S_OK);
  EXPECT_EQ(list.Add(two, 3), S_OK);
  std::vector<int> cookies;
  list.ForEach([&](IHearing&, int cookie) { cookies.push_back(cookie); });
  EXPECT_EQ(cookies, (std::vector<int>{1, 3}));

  EXPECT_EQ(list.Remove(one.get()), S_OK);
  EXPECT_EQ(list.Remove(one.get()), S_OK);
  EXPECT_EQ(lasts, 0);
  EXPECT_EQ(list.Remove(two.get()), S_OK);
  EXPECT_EQ(firsts, 1);
  EXPECT_EQ(lasts, 1);
}

// A list whose hooks say what they have been told, and can be held inside their run; its targets
// can be held while they are let go of, which a remove does after the list has changed and before
// its hooks.
class ListenerHooksTest : public testing::Test {
 protected:
  struct Held {
    std::shared_ptr<os::Event> entered = std::make_shared<os::Event>();
    std::shared_ptr<os::Event> release = std::make_shared<os::Event>();
  };
  // Let go of, it waits for its release when it was given one.
  struct Target {
    std::shared_ptr<Held> held;
    explicit Target(std::shared_ptr<Held> given) : held(std::move(given)) {}
    Target(const Target&) = delete;
    Target(Target&&) = default;
    ~Target() {
      if (!held) return;
      held->entered->Set();
      held->release->Wait();
    }
  };
  using List = ListenerList<Target>;

  List::Id Add(std::shared_ptr<Held> held = nullptr) {
    return list_.Add(Target{std::move(held)}, [](const Target&) { return false; });
  }
  void Remove(List::Id id) { EXPECT_TRUE(list_.Remove(id)); }
  static auto Of(const std::shared_ptr<Held>& held) {
    return [held](const Target& target) { return target.held == held; };
  }
  bool Holds(const std::shared_ptr<Held>& held) const { return list_.Contains(Of(held)); }

  // The next hook to run waits for its release.
  std::shared_ptr<Held> HoldNextHook() {
    const std::lock_guard lock(mutex_);
    hook_held_ = std::make_shared<Held>();
    return hook_held_;
  }

  // What the hooks have last said: that someone listens.
  bool Listening() const {
    const std::lock_guard lock(mutex_);
    return listening_;
  }

  std::vector<std::string> Told() const {
    const std::lock_guard lock(mutex_);
    return told_;
  }

 private:
  void Hook(bool first) {
    std::shared_ptr<Held> held;
    {
      const std::lock_guard lock(mutex_);
      told_.emplace_back(first ? "first" : "last");
      listening_ = first;
      held.swap(hook_held_);
    }
    if (!held) return;
    held->entered->Set();
    held->release->Wait();
  }

  mutable LeafMutex mutex_{"the hooks heard"};
  std::shared_ptr<Held> hook_held_;
  bool listening_ = false;
  std::vector<std::string> told_;

 protected:
  List list_{[this] { Hook(true); }, [this] { Hook(false); }};
};

// An add whose turn at the hooks comes once the list has been emptied again, by removes that have
// not had theirs yet, runs the last hook: the list's, not the add's own nothing.
TEST_F(ListenerHooksTest, AnAddThatFindsTheListEmptiedAgainRunsTheLastHook) {
  const auto first = std::make_shared<Held>();
  const auto second = std::make_shared<Held>();
  const auto first_hook = HoldNextHook();
  std::thread first_adder([&] { Add(first); });
  ASSERT_TRUE(first_hook->entered->Wait(kPatience));
  // The second target is in the list; the add's hooks wait for the first one's.
  std::thread second_adder([&] { Add(second); });
  ASSERT_TRUE(Eventually([&] { return Holds(second); }));
  // Both leave, and are held as they are let go of, before their hooks.
  std::vector<std::thread> removers;
  for (const auto& held : {first, second}) {
    removers.emplace_back([&, held] { EXPECT_TRUE(list_.Remove(Of(held))); });
    ASSERT_TRUE(held->entered->Wait(kPatience));
  }

  first_hook->release->Set();
  first_adder.join();
  second_adder.join();
  EXPECT_EQ(Told(), (std::vector<std::string>{"first", "last"}));
  for (const auto& held : {first, second}) held->release->Set();
  for (auto& remover : removers) remover.join();
  EXPECT_EQ(Told(), (std::vector<std::string>{"first", "last"}));
  EXPECT_FALSE(Listening());
}

// A thread that adds the first listener while another still runs the hook for the last one that
// left must not have its hook undone by that one: what the first hook starts runs while anyone
// listens.
TEST_F(ListenerHooksTest, AnAddAndARemoveAtOnceEndAsTheListIs) {
  const List::Id id = Add();
  const auto last_hook = HoldNextHook();
  std::thread remover([&] { Remove(id); });
  ASSERT_TRUE(last_hook->entered->Wait(kPatience));
  std::thread adder([&] { Add(); });
  ASSERT_TRUE(Eventually([&] { return list_.Contains([](const Target&) { return true; }); }));
  last_hook->release->Set();
  remover.join();
  adder.join();
  EXPECT_EQ(Told(), (std::vector<std::string>{"first", "last", "first"}));
  EXPECT_TRUE(Listening());
}

}  // namespace
}  // namespace zv::test
