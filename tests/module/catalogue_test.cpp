/*
 * Runs over the whole catalogue of elements to check that a new installation is healthy, that the
 * result does not depend on the order of reading, and that many clients can read a service that
 * has just started. The first tests use a service inside the test process; the last one goes
 * through a host and the client class.
 */
#include <future>
#include <random>

#include "apps/common/modules.h"
#include "platform/os/machine.h"
#include "platform/os/registry.h"
#include "sdk/zvDataPr/element_names.h"
#include "tests/support/service_test.h"
#include "tests/support/system_test.h"

namespace zv::test {
namespace {

using testing::Contains;
using testing::IsEmpty;
using testing::Not;
using CatalogueTest = ServiceTest;

TEST_F(CatalogueTest, ANewRootIsCompleteAndHealthyWithEverySettingAtItsDefault) {
  EXPECT_EQ(service().ElementIds().size(), 318u);
  for (const DWORD id : service().ElementIds()) service().EnsureElement(id);
  for (const auto& [id, name] : kShownElements) {
    const PropertyBag data = Snapshot(id, user_class::FullRights);
    // An element without a status counts as good.
    EXPECT_EQ(data.GetDword(key::Status).value_or(status::Good), status::Good) << name;
    // Rows that carry a status of their children are left out of the comparison with the default.
    if (data.Contains(key::DefaultValue) && !data.Contains(key::ChildrenStatus)) {
      EXPECT_EQ(data.GetDword(key::Value), data.GetDword(key::DefaultValue)) << name;
    }
  }
  EXPECT_EQ(DwordAt(id::Overall, key::Status), status::Good);
  EXPECT_THAT(ErrorEvents(), IsEmpty());
}

TEST_F(CatalogueTest, NoElementDependsOnAnotherHavingBeenReadFirst) {
  // Keeps the time still, so that data that depends on it is the same in the warm read and the
  // cold one.
  os::ManualClock clock;
  for (const DWORD id : service().ElementIds()) service().EnsureElement(id);
  std::map<DWORD, PropertyBag> warm;
  for (const auto& [id, name] : kShownElements) warm[id] = Snapshot(id, user_class::FullRights);
  for (const auto& [id, data] : warm) {
    // Stopping the service before each read makes the element the first to be read in a new one,
    // where none of the others has been started on its behalf.
    StopService();
    EXPECT_EQ(Snapshot(id, user_class::FullRights), data);
  }
}

TEST_F(CatalogueTest, RowsThatNeedANewerSystemOrAnotherProviderAreLeftOut) {
  os::RegKey(os::Hive::kLocalMachine, os::kMachineKey).Set(u"OsGeneration", 0u);
  store().DeleteKey(u"Zovalis\\ElementRegistration");
  // The key exists again but lists no element, which differs from having no key. Together with the
  // older system this leaves 318 - 2 - 10 = 306 elements.
  Store(u"Zovalis\\ElementRegistration", u"Empty", 1u);
  EXPECT_EQ(service().ElementIds().size(), 318u - 2 - 10);
  EXPECT_THAT(service().ElementIds(), Not(Contains(id::WindowsDefender)));
  EXPECT_THAT(service().ElementIds(), Contains(id::WindowsDefenderSource));
}

TEST_F(SystemTest, ManyThreadsReadAColdServiceInAnyOrder) {
  std::random_device seeds;
  for (int round = 0; round < 3; ++round) {
    StartHost();
    const auto provider =
        apps::CreateObject<IDataProvider>(kDataProviderModule, kDataProviderClass);
    std::vector<std::future<void>> readers(12);
    for (auto& reader : readers) {
      // The seed is drawn when the lambda is made, on this thread, so the readers do not share the
      // random device.
      reader = std::async(std::launch::async, [&, seed = seeds()] {
        std::vector order(std::begin(kShownElements), std::end(kShownElements));
        std::ranges::shuffle(order, std::mt19937(seed));
        for (const auto& [id, name] : order) {
          Ref<IElementData> element;
          EXPECT_TRUE(provider->GetElements(&id, 1, &element) == S_OK && element) << name;
        }
      });
    }
    // Destroying a future from std::async waits for its thread, so the readers are done before the
    // list is made and the host stops.
    readers.clear();
    const Outcome list = Ctl({"list"});
    EXPECT_EQ(std::ranges::count(list.output, '\n'), 1 + 190);
    EXPECT_THAT(list.output, Not(testing::HasSubstr("not served")));
    StopHost();
  }
  EXPECT_THAT(ErrorEvents(), IsEmpty());
}

}  // namespace
}  // namespace zv::test
