/*
 * Sends messages to the service as a client would and checks which elements it serves, what a user
 * class may do, and when new data is pushed. The fixture replaces the catalogue with five probes
 * before the service is first used, so the outcome depends on the service and not on a real
 * element. A test steers a probe from two sides: the request's value becomes the result of the
 * request, and the probe's own number becomes its data. Send leaves the answer in reply_, where
 * the next call may replace it.
 */
#include <future>

#include "platform/kq/lock_order.h"
#include "platform/os/text.h"
#include "sdk/zvDataPr/change_listener.h"
#include "sdk/zvDataPr/channel.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

using testing::ElementsAre;

// Shows a number of its own, and answers a request with the result under the request's value.
class Probe final : public ElementImpl {
 public:
  using ElementImpl::ElementImpl;
  using ElementImpl::Recompute;

  // A request that carries E_FAIL as its value fails with E_FAIL; one without a value succeeds.
  HRESULT ApplyRequest(PropertyBag& bag) override {
    return bag.Get<HRESULT>(key::Value).value_or(S_OK);
  }

  // Atomic because users on several threads may start the element while the test reads the count
  // from its own.
  std::atomic<int> starts = 0;
  std::atomic<DWORD> value = 0;

 private:
  void Start() override {
    ++starts;
    ElementImpl::Start();
  }

  HRESULT ComputeData() override {
    data().SetDword(key::Value, value);
    // The first set is for full rights and the second for a standard user, who may fix but not
    // set. The permission tests below rest on this difference.
    SetPermissions({.set = 1, .fix = 1}, Permissions{.set = 0, .fix = 1});
    // The number kNone makes the computation fail, which the push test uses to show that failed
    // data is not sent.
    return value == kNone ? E_FAIL : S_OK;
  }
};

class ServerCommTest : public ServiceTest {
 protected:
  ServerCommTest() {
    catalogue_ = [](ServerComm& provider) {
      for (const DWORD id : {3, 45, 600, 601, 11001}) {
        provider.RegisterElement(MakeRef<Probe>(ElementDescriptor{&provider, id}), true);
      }
    };
  }

  void List(DWORD id) { Store(Concat(u"Zovalis\\ElementRegistration\\Test\\", id), u"ID", id); }
  // The element must exist already, since the result is dereferenced unchecked. The cast holds
  // because the catalogue registers nothing but probes.
  Probe& probe() { return static_cast<Probe&>(*service().GetElement(3)); }

  HRESULT Send(const Guid& message, const PropertyBag& request, bool full_rights = true) {
    return service().OnMessage(message, {1000, full_rights}, request, reply_);
  }

  OptionalBag reply_;
};

// Of the low ids, 3 is served because it is not listed and 45 is off because it is. Of the high
// ones, 600 is on because it is listed and 601 is off because it is not. The ids 0 and 4 are not
// in the catalogue, so the reply has two entries.
TEST_F(ServerCommTest, TheDirectorySwitchesLowIdsOffAndHighIdsOn) {
  List(45);
  List(600);
  ASSERT_EQ(Send(channel::GetElementsRequest,
                 {{0, 0u}, {3, 3u}, {4, 4u}, {45, 45u}, {600, 600u}, {601, 601u}}),
            S_OK);
  EXPECT_THAT(reply_->entries(), ElementsAre(testing::Field(&PropertyBag::Entry::key, 3),
                                             testing::Field(&PropertyBag::Entry::key, 600)));
  EXPECT_EQ(Send(channel::ElementActionRequest, {{key::Id, 45u}}), E_FAIL);
  EXPECT_FALSE(Element(45));
  EXPECT_FALSE(Element(601));
  EXPECT_TRUE(Element(600));
}

TEST_F(ServerCommTest, WithoutTheSettingsServiceNothingIsEnabledUntilItRuns) {
  host_.Stop();
  os::ManualClock clock;
  // The lookup waits in steps of half a second for the settings service. The 61 steps, 30.5
  // seconds, are skipped and not slept through.
  clock.SkipWaits(500ms);
  EXPECT_FALSE(service().IsElementEnabled(3));
  EXPECT_EQ(clock.skipped_waits(), 61);
  EXPECT_THAT(ErrorEvents(), ElementsAre(LoggedEvent{"-", 0, S_OK}));
  host_.StartSuite();
  // The failed lookup must not be remembered: the same service finds the element enabled once the
  // suite runs.
  EXPECT_TRUE(service().IsElementEnabled(3));
}

TEST_F(ServerCommTest, AFailedRequestWithAnOperationIsReported) {
  const auto fail = [&](PropertyBag request) {
    request.Set(key::Value, E_FAIL);
    EXPECT_EQ(Send(channel::ElementActionRequest, request), E_FAIL);
  };
  // The logged number puts the operation plus one in front of the id: operation 0 on element 3
  // gives 10003, and operation 1 on 11001 gives 211001. The last two requests lack an operation or
  // an id, so they fail without an event.
  fail({{key::Id, 3u}, {key::Operation, 0u}});
  fail({{key::Id, 11001u}, {key::Operation, 1u}});
  fail({{key::Id, 3u}});
  fail({{key::Operation, 0u}});
  EXPECT_THAT(ErrorEvents(), ElementsAre(LoggedEvent{"3040", 10003, E_FAIL, "101"},
                                         LoggedEvent{"3040", 211001, E_FAIL, "101"}));
}

TEST_F(ServerCommTest, AStandardUsersRequestNeedsItsPermissionKey) {
  const auto ask = [&](PropertyBag request) {
    request.SetDword(key::Id, 3);
    return Send(channel::ElementActionRequest, request, /*full_rights=*/false);
  };
  EXPECT_EQ(ask({{key::Operation, op::Fix}}), S_OK);
  // Besides the operations that the probe does not permit, an unknown one (77) and a missing one
  // are refused, so a request needs a permission that is plainly there.
  for (const DWORD refused : {op::Set, op::Delete, op::IgnoreHealth, 77u}) {
    EXPECT_EQ(ask({{key::Operation, refused}}), E_ACCESSDENIED) << refused;
  }
  EXPECT_EQ(ask({}), E_ACCESSDENIED);
}

TEST_F(ServerCommTest, TheUserClassComesFromThePeerAndNotFromTheRequest) {
  struct Case {
    bool full_rights;
    std::optional<DWORD> stated;
    bool may_set;
  };
  // The stated class can lower the peer's rights but not raise them: a full-rights peer that
  // states Standard may not set, and a standard peer that states FullRights gains nothing.
  const Case cases[] = {
      {false, user_class::FullRights, false}, {false, user_class::Standard, false},
      {false, std::nullopt, false},           {true, user_class::FullRights, true},
      {true, user_class::Standard, false},    {true, std::nullopt, true},
  };
  for (const auto& [full_rights, stated, may_set] : cases) {
    PropertyBag request{{3, 3u}};
    if (stated) request.SetDword(channel::kUserClassKey, *stated);
    ASSERT_EQ(Send(channel::GetElementsRequest, request, full_rights), S_OK);
    const PropertyBag data = reply_->Get<PropertyBag>(3).value();
    EXPECT_EQ(data.GetDword(key::MaySet).value_or(0) != 0, may_set)
        << "full rights " << full_rights << ", class " << stated.value_or(kNone);
    EXPECT_EQ(data.GetDword(key::MayFix), 1u);
  }
}

TEST_F(ServerCommTest, ManyFirstUsersStartAnElementOnce) {
  // Makes the service on this thread first, so that the eight users race for the element and not
  // for the service.
  service();
  std::vector<std::future<bool>> users(8);
  for (auto& user : users) {
    user = std::async(std::launch::async, [&] { return service().EnsureElement(3); });
  }
  for (auto& user : users) EXPECT_TRUE(user.get());
  EXPECT_EQ(probe().starts, 1);
}

TEST_F(ServerCommTest, OnlyNewDataIsPushedUnlessThePushIsForced) {
  LeafMutex mutex{"the pushes heard"};
  std::vector<DWORD> pushed;
  const auto element = Element(3);
  const auto listener = MakeRef<ChangeListener>([&] {
    PropertyBag data;
    // The data is read before the leaf lock is taken, so that whatever GetData locks comes ahead
    // of the leaf in the lock order.
    element->GetData(data);
    const std::lock_guard lock(mutex);
    pushed.push_back(*data.GetDword(key::Value));
  });
  element->Subscribe(listener, 0);

  const auto so_far = [&] {
    const std::lock_guard lock(mutex);
    return pushed;
  };
  // Each push is awaited before the next step, since a client gets only the newest of those that
  // wait for it.
  struct Step {
    DWORD value;
    bool only_if_changed;
    std::vector<DWORD> pushed;
  };
  // A repeated 1 is not pushed. A failed computation is not pushed even when forced, and the 1
  // after it still counts as known. Forcing sends the same 1 again, and 2 goes out because it is
  // new.
  const Step steps[] = {{1u, true, {1}}, {1u, true, {1}},     {kNone, false, {1}},
                        {1u, true, {1}}, {1u, false, {1, 1}}, {2u, true, {1, 1, 2}}};
  for (const Step& step : steps) {
    probe().value = step.value;
    probe().Recompute(step.only_if_changed);
    EXPECT_TRUE(Becomes(so_far, step.pushed));
  }
  // The listener refers to the mutex and the vector of this test, so it has to be unsubscribed
  // before they go out of scope.
  element->Unsubscribe(listener.get());
  DropClient();
}

TEST(DataEventTest, ItKnowsWhichKindWasSetLast) {
  const auto event = MakeRef<DataEvent>(u"Test");
  // A new event already has the number 0, so this changes nothing. Of the two bags below, the bool
  // is taken as 1 and the plain int is refused, which leaves the 1 in place even after a text is
  // set.
  EXPECT_FALSE(event->SetDword(0));
  EXPECT_EQ(event->UpdateFromBag(1, {{1, true}}, false), S_OK);
  EXPECT_EQ(event->UpdateFromBag(1, {{1, 5}}, false), E_FAIL);
  EXPECT_TRUE(event->SetString(u"text"));
  EXPECT_EQ(event->GetDword(), 1u);
  // The same number as before, but a reader has been shown the text since.
  EXPECT_TRUE(event->SetDword(1));
  EXPECT_EQ(event->GetString(), std::nullopt);
}

}  // namespace
}  // namespace zv::test
