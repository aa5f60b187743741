#include <future>

#include "apps/common/modules.h"
#include "sdk/zvDataPr/change_listener.h"
#include "sdk/zvDataPr/connection.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

using CacheTest = ServiceTest;

Ref<IDataProvider> NewProvider() {
  return apps::CreateObject<IDataProvider>(kDataProviderModule, kDataProviderClass);
}

Ref<IElementData> ReadFrom(IDataProvider& provider, DWORD id) {
  Ref<IElementData> element;
  EXPECT_EQ(provider.GetElements(&id, 1, &element), S_OK);
  return element;
}

DWORD ValueOf(IElementData& element) {
  PropertyBag data;
  element.GetData(data);
  return data.GetDword(key::Value).value_or(kNone);
}

TEST_F(CacheTest, OneObjectServesAnIdForEveryProviderAndListsHaveLimits) {
  std::vector<DWORD> ids(kMaxElementsPerRead + 1, id::InstallState);
  ids[1] = 0;
  std::vector<Ref<IElementData>> out(ids.size());
  EXPECT_EQ(provider().GetElements(ids.data(), ids.size(), out.data()), E_POINTER);
  EXPECT_EQ(provider().GetElements(ids.data(), 0, out.data()), E_POINTER);
  EXPECT_EQ(provider().GetElements(nullptr, 1, out.data()), E_POINTER);
  ASSERT_EQ(provider().GetElements(ids.data(), kMaxElementsPerRead, out.data()), S_OK);
  EXPECT_FALSE(out[1]);
  EXPECT_EQ(out[0], out[2]);
  EXPECT_EQ(out[0], ReadFrom(*NewProvider(), id::InstallState));

  apps::CreateObject<IClientElementCache>(kDataProviderModule, kClientElementCacheClass)
      ->Shutdown();
  EXPECT_EQ(provider().GetElements(ids.data(), 1, out.data()), E_FAIL);
}

TEST_F(CacheTest, AProviderThatDoesNotLoadFailsOnlyItsOwnIds) {
  for (const auto& [id, name] : {std::pair{700u, u"missing.dll"}, {701u, u"1"}}) {
    Store(Concat(u"Zovalis\\ElementRegistration\\Test\\", id), u"ID", id);
    Store(Concat(u"Zovalis\\ElementRegistration\\Test\\", id), u"Provider", Text(name));
  }
  const DWORD ids[] = {700, id::InstallState, 701};
  Ref<IElementData> out[3];
  EXPECT_EQ(provider().GetElements(ids, 3, out), E_PATH_NOT_FOUND);
  EXPECT_THAT(out, testing::ElementsAre(testing::IsFalse(), testing::IsTrue(), testing::IsFalse()));
  EXPECT_EQ(provider().GetElements(ids + 1, 2, out), S_OK);
}

TEST_F(SuiteTest, WithoutAServiceAWaitingReadRepeatsOnceASecond) {
  os::ManualClock clock;
  clock.SkipWaits(1000ms);
  Ref<IElementData> element;
  EXPECT_EQ(provider().GetElementsWait(&id::AP, 1, &element, 30000ms, nullptr),
            kServiceUnreachable);
  EXPECT_EQ(clock.skipped_waits(), 31);

  os::Event abort;
  abort.Set();
  EXPECT_EQ(provider().GetElementsWait(&id::AP, 1, &element, kInfinite, &abort),
            kServiceUnreachable);
}

TEST_F(CacheTest, TheNewestPushIsParkedUntilSomebodySubscribes) {
  struct Deaf final : Object<IChangeCallback> {
    void OnElementChanged(const PropertyBag&, DWORD) override {}
  };
  ASSERT_TRUE(Element(id::EmailTimeout));
  for (const DWORD value : {5u, 6u}) service().SendRequest(id::InstallState, op::Set, value);
  Set(id::EmailTimeout, 0u);
  ASSERT_TRUE(Shows(id::EmailTimeout, 0u));  // Pushes keep their order, so the two have arrived.

  const auto connection =
      apps::CreateObject<IIpcConnection>(kDataProviderModule, kIpcConnectionClass);
  OptionalBag parked;
  ASSERT_EQ(connection->Subscribe(MakeRef<Deaf>(), id::InstallState, parked), S_OK);
  EXPECT_EQ(parked.value().Get<PropertyBag>(1)->GetDword(key::Value), 6u);
}

TEST_F(CacheTest, NoPushReachesACallbackOnceItsUnsubscriptionHasReturned) {
  struct Stuck final : Object<IChangeCallback> {
    void OnElementChanged(const PropertyBag&, DWORD) override {
      if (left) late = true;
      entered.Set();
      go.Wait();
    }
    os::Event entered;
    os::Event go;
    std::atomic<bool> left = false;
    std::atomic<bool> late = false;
  };
  service();
  const auto connection =
      apps::CreateObject<IIpcConnection>(kDataProviderModule, kIpcConnectionClass);
  const auto callback = MakeRef<Stuck>();
  OptionalBag parked;
  ASSERT_EQ(connection->Subscribe(callback, id::InstallState, parked), S_OK);
  service().SendRequest(id::InstallState, op::Set, 7u);
  ASSERT_TRUE(callback->entered.Wait(kPatience));

  auto unsubscribed = std::async(std::launch::async, [&] {
    connection->Unsubscribe(id::InstallState);
    callback->left = true;
  });
  // It waits for the delivery under way, which is given the time to be overtaken.
  EXPECT_EQ(unsubscribed.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  callback->go.Set();
  unsubscribed.get();
  service().SendRequest(id::InstallState, op::Set, 8u);
  ASSERT_TRUE(Shows(id::InstallState, 8u));
  EXPECT_FALSE(callback->late);
}

TEST_F(CacheTest, AListenerMayReadActAndLetGoOfEverything) {
  service();
  Ref<IDataProvider> own = NewProvider();
  Ref<IElementData> element = ReadFrom(*own, id::InstallState);
  std::promise<void> written;
  std::promise<void> done;
  Ref<ChangeListener> listener;
  listener = MakeRef<ChangeListener>([&] {
    written.get_future().wait();
    PropertyBag arguments{{key::Value, 0u}};
    EXPECT_EQ(ReadFrom(*own, id::EmailTimeout)->ExecuteAction(op::Set, &arguments, nullptr), S_OK);
    element->Unsubscribe(listener.get());
    element = nullptr;
    own = nullptr;
    done.set_value();
  });
  element->Subscribe(listener, 0);
  service().SendRequest(id::InstallState, op::Set, 2u);
  written.set_value();
  done.get_future().wait();
  EXPECT_TRUE(Becomes(apps::CountModuleObjects, 0));
}

// Caches come and go here while values change, which is when an update is most easily lost.
TEST_F(CacheTest, WritersReadersAndListenersAllEndEqualToTheService) {
  service();
  std::atomic<bool> writing = true;
  std::vector<std::future<void>> writers(2);
  for (auto& writer : writers) {
    writer = std::async(std::launch::async, [&] {
      for (DWORD value = 0; writing; ++value) {
        PropertyBag arguments{{key::Value, value}};
        ReadFrom(*NewProvider(), id::InstallState)->ExecuteAction(op::Set, &arguments, nullptr);
      }
    });
  }

  struct Follower {
    Ref<IDataProvider> provider;
    Ref<IElementData> element;
  };
  std::vector<std::future<Follower>> followers(3);
  for (auto& follower : followers) {
    follower = std::async(std::launch::async, [] {
      for (int round = 0;; ++round) {
        const Ref<IDataProvider> provider = NewProvider();
        const auto element = ReadFrom(*provider, id::InstallState);
        const auto listener =
            MakeRef<ChangeListener>([provider] { ReadFrom(*provider, id::InstallState); });
        element->Subscribe(listener, 0);
        ReadFrom(*provider, id::EmailTimeout);
        element->Unsubscribe(listener.get());
        if (round == 100) return Follower{provider, element};
      }
    });
  }

  for (const auto& follower : followers) follower.wait();
  writing = false;
  writers.clear();
  const DWORD last = Item(id::InstallStateSource, u"InstallState")->GetDword();
  for (auto& follower : followers) {
    const Follower ended = follower.get();
    EXPECT_TRUE(Becomes([&] { return ValueOf(*ended.element); }, last));
  }
  EXPECT_TRUE(Becomes(apps::CountModuleObjects, 0));
}

}  // namespace
}  // namespace zv::test
