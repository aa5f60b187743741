#include "src/sources/agg_windows_firewall.h"

#include "platform/os/text.h"
#include "src/common/siblings.h"

namespace zv {
namespace {

std::vector<RegWatchEntry> ProfileKeys() {
  std::vector<RegWatchEntry> keys;
  for (const TextView profile : kFirewallProfiles) {
    keys.push_back({.path = AppendPath(kFirewallPolicyKey, profile), .subtree = false});
  }
  return keys;
}

}  // namespace

AggWindowsFirewall::AggWindowsFirewall(ElementDescriptor descriptor)
    : RegistrySource(std::move(descriptor), u"WindowsFirewall", ProfileKeys()) {}

Ref<IFirewallSetup> AggWindowsFirewall::OpenSetup() {
  Ref<IFirewallSetup> setup;
  const Result created = CreateObjectFromModule(ModuleFolder::kInstallation, kFirewallSetupModule,
                                                kFirewallSetupClass, setup);
  if (!setup) ReportFailure(HResultBitsOf(created));
  return setup && Succeeded(setup->Open(0)) ? setup : nullptr;
}

DWORD AggWindowsFirewall::Read() {
  const auto setup = OpenSetup();
  DWORD enabled = 0;
  if (!setup || Failed(setup->IsEnabled(enabled))) return kNone;
  return enabled != 0;
}

bool AggWindowsFirewall::SetWindowsFirewall(bool enable) {
  const auto setup = OpenSetup();
  if (!setup) return false;
  if (enable) return Succeeded(setup->Enable());
  return Succeeded(setup->Disable()) && Succeeded(setup->FinishDisable());
}

HRESULT AggWindowsFirewall::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  if (request.operation != op::Set || !request.value) return kNotHandled;
  bool switched = false;
  // As one update, so that the reading which the switch causes comes after the requested value.
  Update(/*fire=*/true, [&](Changes& changes) {
    switched = SetWindowsFirewall(request.WantsOn());
    changes.SetDword(item(), switched ? *request.value : kNone);
  });
  return switched ? S_OK : E_FAIL;
}

}  // namespace zv
