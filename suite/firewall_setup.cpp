// holvig.dll: the Windows Firewall is on while every profile's "EnableFirewall" says so.
#include "sdk/suite/firewall_setup.h"
#include "platform/kq/result.h"

#include "platform/kq/class_factory.h"
#include "platform/os/registry.h"

namespace zv::suite {
namespace {

constexpr TextView kEnabled = u"EnableFirewall";

class FirewallSetup final : public Object<IFirewallSetup> {
 public:
  HRESULT Open(DWORD /*flags*/) override {
    return Guarded(E_OUTOFMEMORY, [&] { return policy_.Exists() ? S_OK : E_NOT_FOUND; });
  }

  // Disable takes effect at once, so nothing is left to finish.
  HRESULT FinishDisable() override { return S_OK; }
  HRESULT Disable() override { return Switch(0); }
  HRESULT Enable() override { return Switch(1); }

  HRESULT IsEnabled(DWORD& enabled) override {
    return Guarded(E_OUTOFMEMORY, [&] {
      enabled = 1;
      for (const TextView profile : kFirewallProfiles) {
        const auto stored = policy_.Child(profile).GetDword(kEnabled);
        if (!stored) return E_NOT_FOUND;
        if (*stored == 0) enabled = 0;
      }
      return S_OK;
    });
  }

 private:
  HRESULT Switch(DWORD enabled) {
    return Guarded(E_OUTOFMEMORY, [&] {
      for (const TextView profile : kFirewallProfiles) {
        ZV_RETURN_IF_FAILED(policy_.Child(profile).Set(kEnabled, enabled));
      }
      return S_OK;
    });
  }

  const os::RegKey policy_{os::Hive::kLocalMachine, kFirewallPolicyKey};
};

constexpr ClassEntry kClasses[] = {{kFirewallSetupClass, MakeFactory<FirewallSetup>}};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
