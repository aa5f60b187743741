#include "src/sources/agg_windows_update.h"

#include "platform/kq/system_checks.h"
#include "platform/os/services.h"

namespace zv {
namespace {

constexpr TextView kSettingsParent = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate";
constexpr TextView kPolicyParent = u"SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate";
constexpr TextView kOption = u"AUOptions";
constexpr TextView kConfigVersion = u"ConfigVer";
constexpr TextView kInstallDay = u"ScheduledInstallDay";
constexpr TextView kService = u"wuauserv";

constexpr DWORD kEveryDay = 0;
constexpr DWORD kInstallHour = 3;
constexpr DWORD kStateDisabled = 7;

os::RegKey SettingsKey() {
  return os::RegKey(os::Hive::kLocalMachine, kSettingsParent).Child(u"Auto Update");
}

os::RegKey PolicyKey() { return os::RegKey(os::Hive::kLocalMachine, kPolicyParent).Child(u"AU"); }

bool IsWindowsUpdatePolicySet() {
  const os::RegKey policy = PolicyKey();
  return ReadRegistryDword(policy, kOption) || ReadRegistryDword(policy, u"NoAutoUpdate");
}

DWORD ReadAutomaticUpdatesOption() {
  return ReadRegistryDword(IsWindowsUpdatePolicySet() ? PolicyKey() : SettingsKey(), kOption)
      .value_or(kUpdatesNotConfigured);
}

// A service that cannot be asked counts as running.
bool IsWindowsUpdateServiceRunning() {
  return os::QueryService(kService) != os::ServiceState::kStopped;
}

bool StartWindowsUpdateService() { return Succeeded(os::StartService(kService)); }

bool SwitchOn(const os::RegKey& settings) {
  const bool configured = ReadAutomaticUpdatesOption() != kUpdatesNotConfigured;
  if (Failed(settings.Set(kOption, DWORD{kUpdatesInstall}))) return false;
  if (!configured && Failed(settings.Set(kConfigVersion, 1u))) {
    trace::Error("cannot write {}", kConfigVersion);
  }
  if (!ReadRegistryDword(settings, kInstallDay)) {
    settings.Set(kInstallDay, kEveryDay);
    settings.Set(u"ScheduledInstallTime", kInstallHour);
  }
  return IsWindowsUpdateServiceRunning() || StartWindowsUpdateService();
}

bool SwitchOff(const os::RegKey& settings) {
  const bool needs_state =
      !AggWindowsUpdate::IsNewerWindows() && !ReadRegistryDword(settings, kConfigVersion);
  if (needs_state && Failed(settings.Set(u"AUState", kStateDisabled))) return false;
  return Succeeded(settings.Set(kOption, DWORD{kUpdatesOff}));
}

bool SetAutomaticUpdates(bool enable) {
  if (!IsWindowsUpdatePolicySet()) {
    return enable ? SwitchOn(SettingsKey()) : SwitchOff(SettingsKey());
  }
  trace::Warning("a policy decides about automatic updates");
  return false;
}

}  // namespace

AggWindowsUpdate::AggWindowsUpdate(ElementDescriptor descriptor)
    : RegistrySource(std::move(descriptor), u"WindowsUpdate",
                     {{Text(kSettingsParent)}, {Text(kPolicyParent)}}) {}

bool AggWindowsUpdate::IsNewerWindows() {
  static const bool newer = IsOsVersionAtLeast(1);
  return newer;
}

DWORD AggWindowsUpdate::Read() { return ReadAutomaticUpdatesOption(); }

HRESULT AggWindowsUpdate::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  if (request.operation != op::Set || !request.value) return kNotHandled;
  if (!SetAutomaticUpdates(request.WantsOn())) return E_FAIL;
  ReadAgain(/*fire=*/true);
  return S_OK;
}

}  // namespace zv
