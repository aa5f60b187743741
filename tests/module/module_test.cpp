#include "apps/common/modules.h"
#include "platform/os/machine.h"
#include "platform/os/registry.h"
#include "tests/support/process.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

using Mode = apps::Host::Mode;
using ModuleTest = SuiteTest;

TEST_F(ModuleTest, ItExportsTwoFunctionsAndNothingElse) {
  EXPECT_EQ(RunToEnd({"nm", "--dynamic", "--defined-only", "--format=just-symbols",
                      Program("zvDataPr.dll")})
                .output,
            "GetFactory\nGetObjectCount\n");
}

TEST_F(ServiceTest, GetFactoryHandsOutTenClassesThatLeaveNothingBehind) {
  service();
  const os::Library library(apps::ModulePath(kDataProviderModule));
  auto* const get_factory = library.Find<GetFactoryFunction>("GetFactory");
  const struct {
    Guid clsid;
    bool singleton = false;
  } classes[] = {
      {"{859ADED8-D9D6-4C23-8C36-47C6126EF25A}"_guid},
      {"{12DD9E67-79B9-4B23-B379-DDD19645744B}"_guid, true},
      {"{275C1116-D817-4B6D-9A2F-1E4ECACBDAFF}"_guid, true},
      {"{2CDBEA33-DEAF-4579-B8FD-04805590BACF}"_guid},
      {"{A3386E26-46D7-44ED-9122-4CA5730E3710}"_guid},
      {"{ACD05031-81D7-43C0-AF66-6E5F46B972D2}"_guid},
      {"{383933C3-7099-4361-82B2-2F4776B27F97}"_guid},
      {"{A83D78BC-A26A-4CD7-8F33-428E9E3A26CB}"_guid},
      {"{1024CFDA-EAEE-4BB0-BD71-431A2710F99A}"_guid},
      {"{BC0A6B87-61A5-4CDC-BF12-8A89D0FCB2FF}"_guid},
  };
  for (const auto& [clsid, singleton] : classes) {
    SCOPED_TRACE(testing::PrintToString(clsid));
    EXPECT_EQ(apps::CountModuleObjects(), 0);
    IClassFactory* counted = nullptr;
    ASSERT_EQ(get_factory(clsid, &counted), rc::kOk);
    const auto factory = Ref<IClassFactory>::Adopt(counted);
    EXPECT_EQ(!Query<IHostedClassFactory>(factory), singleton);

    Ref<IObject> objects[2];
    const auto create = [&](Ref<IObject>& out, const Guid& iid) {
      return Receive(out, [&](void** raw) { return factory->CreateInstance(iid, raw); });
    };
    EXPECT_EQ(create(objects[0], IClassFactory::kIid), rc::kNoInterface);
    EXPECT_EQ(apps::CountModuleObjects(), 1);
    for (auto& object : objects) ASSERT_EQ(create(object, kNullGuid), rc::kOk);
    EXPECT_EQ(objects[0] == objects[1], singleton);
  }
  IClassFactory* none = nullptr;
  EXPECT_EQ(get_factory(kNullGuid, &none), rc::kInvalidArgument);
  EXPECT_EQ(get_factory(kDataProviderClass, nullptr), rc::kInvalidArgument);
}

TEST_F(ModuleTest, TheLightModeSetsUpTransparencyAndServesNoElements) {
  constexpr TextView kElements = u"TPC\\Settings\\Elements";
  Store(kElements, u"MainUITransparency", 7u);
  os::RegKey(os::Hive::kLocalMachine, os::kMachineKey).Set(u"DesktopComposition", 0u);
  host_.StartPlugin(Mode::kLight);
  EXPECT_TRUE(Becomes(
      [&] { return StoredDword(u"Dynamic\\Zovalis\\Settings\\Config", u"UITransparency"); }, 1u));
  EXPECT_EQ(StoredDword(kElements, u"MainUITransparency"), 0u);
  Ref<IElementData> element;
  EXPECT_EQ(provider().GetElements(&id::AP, 1, &element), kServiceUnreachable);
}

TEST_F(ModuleTest, MessengersAreDetectedTwoMinutesAfterEachTimeTheConditionsComeToHold) {
  const auto detections = [&] {
    return StoredDword(u"Suite\\IMConfig", u"Detections").value_or(0);
  };
  os::ManualClock clock;
  host_.StartPlugin(Mode::kFull);
  ASSERT_TRUE(clock.AwaitWait(2min));
  clock.Advance(2min);
  ASSERT_TRUE(Becomes(detections, 1u));

  for (const DWORD on : {0u, 1u}) {
    ASSERT_EQ(Set(id::IM, on), S_OK);
    ASSERT_TRUE(Shows(id::IM, on));
  }
  ASSERT_TRUE(clock.AwaitWait(2min));
  EXPECT_EQ(detections(), 1u);
  clock.Advance(2min);
  EXPECT_TRUE(Becomes(detections, 2u));
}

}  // namespace
}  // namespace zv::test
