/*
 * Tests a monitor that reports changes of registry keys, and the sources that rest on machine-wide
 * keys: automatic updates, the Windows firewall, media sharing and an installed product. The tests
 * set keys directly and check what the elements make of them, or write an element and read the
 * keys back. Failing writes are followed by a look at the same keys, to see that nothing was
 * changed or recorded on the way.
 */
#include "platform/kq/installed_products.h"
#include "platform/os/machine.h"
#include "sdk/suite/firewall_setup.h"
#include "src/engine/reg_monitor.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

using testing::Each;
using testing::SizeIs;

os::RegKey Machine(TextView path) { return {os::Hive::kLocalMachine, path}; }

using RegMonitorTest = SuiteTest;

// Three calls are expected. The first sees 1 and writes 2 from inside the callback, the second
// reports that very change, and the third comes from the creation of Other and reads 0, as the key
// is gone by then. A call for the deletion would make it four.
TEST_F(RegMonitorTest, ReportsCreationAndAChangeDuringTheCallButNotDeletion) {
  const os::RegKey key = Machine(u"A\\B\\C");
  std::atomic<int> calls = 0;
  std::atomic<DWORD> seen = 0;
  const RegMonitor monitor({{u""}, {u"A\\B\\C"}, {u"Other"}}, [&] {
    const DWORD value = key.GetDword(u"V").value_or(0);
    if (value == 1) key.Set(u"V", 2u);
    ++calls;
    // Set last, after the count, so that a test that sees the expected value also finds its call
    // counted.
    seen = value;
  });
  key.Set(u"V", 1u);
  ASSERT_TRUE(Becomes([&] { return seen.load(); }, 2u));

  key.Delete();
  Machine(u"Other").Create();
  ASSERT_TRUE(Becomes([&] { return seen.load(); }, 0u));
  EXPECT_EQ(calls, 3);
}

class WindowsUpdateTest : public ServiceTest {
 protected:
  const os::RegKey settings_ =
      Machine(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update");
  const os::RegKey updater_ = Machine(u"SYSTEM\\CurrentControlSet\\Services\\wuauserv");
};

// The option may be stored as bytes instead of a number. Four bytes 4, 0, 0, 0 are read as 4 and
// count as on, while two bytes are too short to be an option: they rate as off and can be fixed.
// An option of 5 shows the value 1 but the same status as off.
TEST_F(WindowsUpdateTest, RatesTheOption) {
  const struct {
    os::KeyValue option;
    DWORD value, status, may_fix;
  } cases[] = {
      {3u, 1, 2, 0},          {1u, 0, 3, 0}, {Bytes{4, 0, 0, 0}, 1, 1, 0},
      {Bytes{4, 0}, 0, 3, 1}, {5u, 1, 3, 0},
  };
  for (const auto& row : cases) {
    settings_.Set(u"AUOptions", row.option);
    EXPECT_TRUE(Shows(id::WindowsUpdate, row.value));
    EXPECT_TRUE(Shows(id::WindowsUpdate, key::Status, row.status));
    EXPECT_TRUE(Shows(id::WindowsUpdate, key::MayFix, row.may_fix));
  }
}

TEST_F(WindowsUpdateTest, SwitchingOnConfiguresWhatIsMissingAndStartsTheService) {
  // Starts with no settings at all and State at 1. The one write has to supply the option, the
  // version and the install time, and bring State to 4.
  settings_.Delete();
  updater_.Set(u"State", 1u);
  EXPECT_EQ(Set(id::WindowsUpdate, 1u), S_OK);
  EXPECT_TRUE(Shows(id::WindowsUpdate, key::Status, status::Good));
  EXPECT_EQ(settings_.GetDword(u"ConfigVer"), 1u);
  EXPECT_EQ(settings_.GetDword(u"ScheduledInstallTime"), 3u);
  EXPECT_EQ(updater_.GetDword(u"State"), 4u);

  // An install day that is already there is kept at 5, since only missing settings are filled in.
  // With Start at 4 the write as a whole fails, even though the settings are complete.
  settings_.Set(u"ScheduledInstallDay", 5u);
  updater_.Set(u"State", 1u);
  updater_.Set(u"Start", 4u);
  EXPECT_EQ(Set(id::WindowsUpdate, 1u), E_FAIL);
  EXPECT_EQ(settings_.GetDword(u"ScheduledInstallDay"), 5u);
}

// An older one needs the state too. Which one it is the module finds out when it is loaded, so the
// older case is tested with a host of its own (tests/system).
TEST_F(WindowsUpdateTest, ANewerWindowsNeedsOnlyTheOptionToSwitchOff) {
  EXPECT_EQ(Set(id::WindowsUpdate, 0u), S_OK);
  EXPECT_EQ(settings_.GetDword(u"AUOptions"), 1u);
  EXPECT_EQ(settings_.GetDword(u"AUState"), std::nullopt);
}

TEST_F(WindowsUpdateTest, APolicyDecides) {
  EXPECT_EQ(Act(id::WindowsUpdate, op::Set), kNotHandled);
  // Under this policy the element shows 0 and a write fails. AUOptions still holds its 4, so the
  // refusal came before anything was stored.
  Machine(u"SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\\AU").Set(u"NoAutoUpdate", 1u);
  EXPECT_TRUE(Produces(id::WindowsUpdateSource, u"WindowsUpdate", 0));
  EXPECT_EQ(Set(id::WindowsUpdate, 0u), E_FAIL);
  EXPECT_EQ(settings_.GetDword(u"AUOptions"), 4u);
}

using RegistrySourcesTest = ServiceTest;

TEST_F(RegistrySourcesTest, TheFirewallIsRecordedAsConfiguredOnlyAfterARealSwitch) {
  constexpr TextView kConfig = u"Dynamic\\Zovalis\\Settings\\Config";
  // A request without a value is no switch, so the record in the configuration stays at 0.
  EXPECT_EQ(Act(id::WindowsFirewall, op::Set), kNotHandled);
  EXPECT_EQ(StoredDword(kConfig, u"WindowsFirewall"), 0u);

  EXPECT_EQ(Set(id::WindowsFirewall, 0u), S_OK);
  EXPECT_EQ(Machine(kFirewallPolicyKey).Child(u"DomainProfile").GetDword(u"EnableFirewall"), 0u);
  EXPECT_TRUE(Shows(id::WindowsFirewall, 0u));
  // Item 2000 of the element tells whether the firewall counts as configured. It is 1 after a real
  // switch, even one to off.
  EXPECT_TRUE(Shows(id::WindowsFirewall, 2000, 1u));

  // A number other than 0 switches on, and is shown as 1 rather than as itself.
  EXPECT_EQ(Set(id::WindowsFirewall, 5u), S_OK);
  EXPECT_TRUE(Shows(id::WindowsFirewall, 1u));
}

TEST_F(RegistrySourcesTest, WithoutItsModuleTheFirewallIsUnknownAndEachTryIsReported) {
  Withhold(kFirewallSetupModule, kFirewallSetupClass);
  // The log writes a repeat of an event once a second at most.
  os::ManualClock clock;
  EXPECT_EQ(DwordAt(id::WindowsFirewall), kNone);
  // Moves past the second in which the log would hold back the repeat. The read and the write then
  // give one event each, which makes two.
  clock.Advance(1s);
  EXPECT_EQ(Apply(id::WindowsFirewall, {{key::Operation, op::Set}, {key::Value, 1u}}), E_FAIL);
  // The failed write has not marked the firewall as configured.
  EXPECT_EQ(DwordAt(id::WindowsFirewall, 2000), 0u);
  EXPECT_THAT(
      ErrorEvents(),
      testing::AllOf(SizeIs(2), Each(LoggedEvent{"-", 0, HResultBitsOf(rc::kPathNotFound)})));
}

TEST_F(RegistrySourcesTest, MediaIsSharedWhenAnyUserHasALibrary) {
  const os::RegKey sharing = Machine(u"SOFTWARE\\Microsoft\\MediaPlayer\\Preferences\\HME");
  // User A has an empty path and user B's value is spelled in lower case; neither counts as a
  // library, so the element reads 0. User C's entry alone turns it to 1.
  sharing.Child(u"A").Set(u"SharedLibraryPath", u"");
  sharing.Child(u"B").Set(u"sharedlibrarypath", u"music");
  EXPECT_EQ(DwordAt(id::FWMediaSharingMonitor), 0u);
  sharing.Child(u"C").Set(u"SharedLibraryPath", u"music");
  EXPECT_TRUE(Shows(id::FWMediaSharingMonitor, 1u));
  EXPECT_EQ(Set(id::FWMediaSharingMonitor, 0u), E_NOTIMPL);
}

TEST_F(RegistrySourcesTest, ParentalControlCanBeLaunchedWhileItIsInstalled) {
  Store(u"Zovalis\\QorWidgets\\URLs\\228", u"Login", u"https://login.example/");
  // The whole bag is compared, so an additional key, such as MayLaunch, would fail the test while
  // the product is absent.
  const PropertyBag absent{{key::Id, id::Gardlet},
                           {key::Value, 0u},
                           {key::LinkWithParameters, StringObject{u"https://login.example/"}}};
  EXPECT_EQ(Data(id::Gardlet), absent);
  Machine(kInstalledProductsKey).Set(u"Tessan Carewell", u"/opt/carewell");
  EXPECT_TRUE(Shows(id::Gardlet, key::MayLaunch, 1u));
  // Launching is open to a standard user as well, not just to one with full rights.
  EXPECT_EQ(Snapshot(id::Gardlet, user_class::Standard).GetDword(key::MayLaunch), 1u);
}

}  // namespace
}  // namespace zv::test
