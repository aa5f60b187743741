// Fails the n-th allocation of the process, for rising n, while a client and the service work. An
// exception that crosses an interface ends the test; one that leaves a thread ends the process.
#include <cstdlib>

#include "apps/common/modules.h"
#include "sdk/zvDataPr/change_listener.h"
#include "src/elements/element_setting.h"
#include "src/module/catalogue_builder.h"
#include "src/sources/agg_settings_value.h"
#include "src/sources/agg_volatile_value.h"
#include "tests/support/service_test.h"

namespace {

// The allocation that takes this from 1 to 0 fails.
std::atomic<std::int64_t> g_countdown = 0;

}  // namespace

void* operator new(std::size_t size) {
  void* memory =
      g_countdown.fetch_sub(1) == 1 ? nullptr : std::malloc(std::max<std::size_t>(size, 1));
  if (!memory) throw std::bad_alloc();
  return memory;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size); }
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace zv::test {
namespace {

// One setting in the store and one in memory, so that each round can afford a cold service.
void TwoSettings(ServerComm& provider) {
  const CatalogueBuilder catalogue(provider);
  catalogue.Add<AggSettingsValue>(
      {.id = 501, .name = u"A", .settings_key = u"Test", .value_name = u"A"});
  catalogue.Add<AggVolatileValue>({.id = 502, .name = u"B"});
  catalogue.Add<ElementSetting>({.id = 1, .name = u"A", .source_id = 501});
  catalogue.Add<ElementSetting>({.id = 2, .name = u"B", .source_id = 502});
}

class AllocationFailureTest : public ServiceTest, public testing::WithParamInterface<DWORD> {
 protected:
  // A read, a write and its push. False when no allocation had to fail for them.
  static bool RunFailing(std::int64_t n, DWORD id) {
    const Text module = apps::ModulePath(kDataProviderModule);
    const DWORD value = n + 1;
    PropertyBag arguments{{key::Value, value}};
    Ref<IDataProvider> provider;
    Ref<IElementData> element;
    std::atomic<bool> pushed = false;
    const auto listener = MakeRef<ChangeListener>([&] { pushed = true; });
    const std::function<bool()> over = [&] { return pushed || g_countdown <= 0; };

    g_countdown = n;
    GetModuleManager().CreateObject(module, kDataProviderClass, provider);
    if (provider) provider->GetElements(&id, 1, &element);
    if (element && Succeeded(element->Subscribe(listener, 0))) {
      element->ExecuteAction(op::Set, &arguments, nullptr);
    }
    const bool ended = Eventually(over);
    const bool failed = g_countdown.exchange(0) <= 0;
    EXPECT_TRUE(ended) << "n = " << n;
    provider = nullptr;
    return failed;
  }
};

TEST_P(AllocationFailureTest, NoExceptionEscapesAndTheServiceGoesOn) {
  catalogue_ = TwoSettings;
  store().DeleteKey(u"Zovalis\\ElementRegistration");
  Store(u"Zovalis\\ElementRegistration", u"Empty", 1u);
  std::int64_t n = 1;
  for (bool failed = true; failed && !HasFailure(); ++n) {
    service().GetElementDirectory();
    failed = RunFailing(n, GetParam());
    EXPECT_EQ(Set(2, 0u), S_OK) << "n = " << n;
    EXPECT_EQ(Set(2, 1u), S_OK) << "n = " << n;
    EXPECT_TRUE(Shows(2, 1u)) << "n = " << n;
    StopService();
  }
  EXPECT_GT(n, 50) << "the allocations were not intercepted";
}

INSTANTIATE_TEST_SUITE_P(StoredAndInMemory, AllocationFailureTest, testing::Values(1, 2));

}  // namespace
}  // namespace zv::test
