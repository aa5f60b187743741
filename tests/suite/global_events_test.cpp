#include "platform/kq/object.h"
#include "src/common/siblings.h"
#include "tests/support/system_test.h"

namespace zv::test {
namespace {

using Role = IGlobalEventSubscriber::Role;

constexpr Guid kEvent = "{00000000-0000-0000-0000-0000000000A1}"_guid;

class AddingSink final : public Object<IGlobalEventSink> {
 public:
  void OnEvent(GlobalEvent& event) override {
    event.result = sum += *event.data.Get<int>(0);
    event.reply = event.data;
  }

  std::atomic<int> sum = 0;
};

TEST_F(SystemTest, PostedEventsReachEverySubscriberAndSentOnesTheAnswerer) {
  StartHost();
  Ref<IGlobalEvents> events;
  Ref<IGlobalEventSender> sender;
  Ref<IGlobalEventSubscriber> subscriber;
  ASSERT_EQ(CreateGlobalEventObject(events), rc::kOk);
  ASSERT_EQ(events->GetSender(sender), S_OK);
  ASSERT_EQ(events->GetSubscriber(subscriber), S_OK);
  const auto listener = MakeRef<AddingSink>();
  const auto answerer = MakeRef<AddingSink>();
  DWORD cookie = 0;
  ASSERT_EQ(subscriber->Subscribe(kEvent, listener, Role::kListener, cookie), S_OK);
  ASSERT_EQ(subscriber->Subscribe(kEvent, answerer, Role::kAnswerer, cookie), S_OK);

  sender->Post({kNullGuid, GlobalEvent::kPosted, {{0, 100}}});
  sender->Post({kEvent, GlobalEvent::kPosted, {{0, 1}}});
  ASSERT_TRUE(Becomes([&] { return answerer->sum.load(); }, 1));

  GlobalEvent sent{kEvent, GlobalEvent::kAwaited, {{0, 10}}};
  EXPECT_EQ(sender->Send(sent), S_OK);
  EXPECT_EQ(sent.result, 11);
  EXPECT_EQ(sent.reply, sent.data);
  EXPECT_EQ(listener->sum, 1);

  subscriber->Unsubscribe(cookie);
  EXPECT_EQ(sender->Send(sent), kNoSuchChannel);
}

}  // namespace
}  // namespace zv::test
