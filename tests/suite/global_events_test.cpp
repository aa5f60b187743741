/*
 * Sends events through a hub in a host process, from one sender to sinks that count what they get.
 * Posted events arrive in their own time, so the tests wait on the sinks' counters, while Send
 * returns with the answer already in the event. Later tests make a subscriber fall behind or lose
 * its hub, and check that it is told of the gap and then receives new events again.
 */
#include "platform/kq/object.h"
#include "platform/os/clock.h"
#include "src/common/siblings.h"
#include "suite/common/lasting_channel.h"
#include "tests/support/system_test.h"

namespace zv::test {
namespace {

using Role = IGlobalEventSubscriber::Role;

constexpr Guid kEvent = "{00000000-0000-0000-0000-0000000000A1}"_guid;

class AddingSink final : public Object<IGlobalEventSink> {
 public:
  void OnEvent(GlobalEvent& event) override {
    // The answer is the sum so far, including this event. The data must hold an int under 0, as it
    // is read without a check.
    event.result = sum += *event.data.Get<int>(0);
    event.reply = event.data;
  }

  std::atomic<int> sum = 0;
};

// A host, and a sender and a subscriber of its hub.
class GlobalEventsTest : public SystemTest {
 protected:
  void SetUp() override {
    StartHost();
    ASSERT_EQ(CreateGlobalEventObject(events_), rc::kOk);
    ASSERT_EQ(events_->GetSender(sender), S_OK);
    ASSERT_EQ(events_->GetSubscriber(subscriber), S_OK);
  }

  Ref<IGlobalEvents> events_;
  Ref<IGlobalEventSender> sender;
  Ref<IGlobalEventSubscriber> subscriber;
};

TEST_F(GlobalEventsTest, PostedEventsReachEverySubscriberAndSentOnesTheAnswerer) {
  const auto listener = MakeRef<AddingSink>();
  const auto answerer = MakeRef<AddingSink>();
  DWORD cookie = 0;
  ASSERT_EQ(subscriber->Subscribe(kEvent, listener, Role::kListener, cookie), S_OK);
  // Overwrites the listener's cookie, so the Unsubscribe below ends the answerer's subscription
  // and leaves the listener's.
  ASSERT_EQ(subscriber->Subscribe(kEvent, answerer, Role::kAnswerer, cookie), S_OK);

  // Goes to another event id and has to reach neither sink, or its 100 would show in the sums.
  sender->Post({kNullGuid, GlobalEvent::kPosted, {{0, 100}}});
  sender->Post({kEvent, GlobalEvent::kPosted, {{0, 1}}});
  // The posted 1 has to be counted before the next event is sent. Only then is the answer sure to
  // be 1 + 10 = 11. The listener stays at 1, because a sent event goes to the answerer alone.
  ASSERT_TRUE(Becomes([&] { return answerer->sum.load(); }, 1));

  GlobalEvent sent{kEvent, GlobalEvent::kAwaited, {{0, 10}}};
  EXPECT_EQ(sender->Send(sent), S_OK);
  EXPECT_EQ(sent.result, 11);
  EXPECT_EQ(sent.reply, sent.data);
  EXPECT_EQ(listener->sum, 1);

  subscriber->Unsubscribe(cookie);
  // Without an answerer there is nobody to reply, even though a listener is still subscribed.
  EXPECT_EQ(sender->Send(sent), kNoSuchChannel);
}

// Holds up its deliveries until it is let go, and counts what it gets.
class StuckSink final : public Object<IGlobalEventSink> {
 public:
  void OnEvent(GlobalEvent&) override {
    go.Wait();
    ++events;
  }
  void OnEventsMissed() override { ++missed; }

  os::Event go;
  std::atomic<int> events = 0;
  std::atomic<int> missed = 0;
};

TEST_F(GlobalEventsTest, ASubscriberThatFallsBehindComesBackAndIsToldWhatItMissed) {
  // Leaves 1024 bytes for the rest of the event. Bytes that fill kMaxPostSize by themselves make
  // the post too large, and it is refused.
  constexpr std::size_t kLargest = kMaxPostSize - 1024;
  constexpr int kPastTheBacklog = 100;  // Times kLargest, well past what a subscriber may owe.
  const auto sink = MakeRef<StuckSink>();
  DWORD cookie = 0;
  ASSERT_EQ(subscriber->Subscribe(kEvent, sink, Role::kListener, cookie), S_OK);

  EXPECT_EQ(sender->Post({kEvent, GlobalEvent::kPosted, {{0, Bytes(kMaxPostSize)}}}), E_INVALIDARG);
  for (int post = 0; post < kPastTheBacklog; ++post) {
    // Each post succeeds although the sink is stuck in its first delivery, so a slow subscriber
    // does not hold up the sender.
    ASSERT_EQ(sender->Post({kEvent, GlobalEvent::kPosted, {{0, Bytes(kLargest)}}}), S_OK);
  }
  sink->go.Set();
  ASSERT_TRUE(Becomes([&] { return sink->missed.load(); }, 1));
  EXPECT_LT(sink->events, kPastTheBacklog);
  // Taken after the sink was told of the gap, so that the next post has to raise the count by
  // exactly one.
  const int before = sink->events;
  ASSERT_EQ(sender->Post({kEvent, GlobalEvent::kPosted, {{0, 1}}}), S_OK);
  EXPECT_TRUE(Becomes([&] { return sink->events.load(); }, before + 1));
  subscriber->Unsubscribe(cookie);
}

// Lets the time pass, one pause after another, in which a client looks for a server that is gone.
void PassPausesOfLookingAgain(os::ManualClock& clock, Duration total) {
  using suite::LastingChannel;
  Duration passed{};
  for (Duration pause = LastingChannel::kFirstPause; passed < total;
       pause = std::min(2 * pause, LastingChannel::kLastPause)) {
    // The clock may move only once the client is waiting for this very pause. The loop therefore
    // has to double its pauses up to kLastPause just as the client does.
    ASSERT_TRUE(clock.AwaitWait(pause));
    clock.Advance(pause);
    passed += pause;
  }
}

TEST_F(GlobalEventsTest, ASubscriberComesBackHoweverLongTheHubWasAway) {
  os::ManualClock clock;
  const auto sink = MakeRef<StuckSink>();
  // Set in advance, so that this sink does not hold up its deliveries.
  sink->go.Set();
  DWORD cookie = 0;
  ASSERT_EQ(subscriber->Subscribe(kEvent, sink, Role::kListener, cookie), S_OK);
  KillHost();
  // After a minute the pauses have grown to kLastPause. The returned host is thus found only when
  // one more pause of that length has passed.
  PassPausesOfLookingAgain(clock, 1min);
  StartHost();
  ASSERT_TRUE(clock.AwaitWait(suite::LastingChannel::kLastPause));
  clock.Advance(suite::LastingChannel::kLastPause);
  ASSERT_TRUE(Becomes([&] { return sink->missed.load(); }, 1));
  // The sender's first post finds its hub lost, and the next one the hub that is back.
  EXPECT_EQ(sender->Post({kEvent, GlobalEvent::kPosted, {{0, 1}}}), E_BROKEN_PIPE);
  EXPECT_EQ(sender->Post({kEvent, GlobalEvent::kPosted, {{0, 1}}}), S_OK);
  EXPECT_TRUE(Becomes([&] { return sink->events.load(); }, 1));
  subscriber->Unsubscribe(cookie);
}

}  // namespace
}  // namespace zv::test
