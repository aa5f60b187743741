#include "src/elements/windows_elements.h"

#include "src/sources/agg_windows_update.h"

namespace zv {
namespace {

constexpr DWORD kConfiguredKey = 2000;

}  // namespace

DWORD ElementWindowsUpdate::option() const { return DwordOf(source_item(), kUpdatesNotConfigured); }

HRESULT ElementWindowsUpdate::ComputeData() {
  FillUserClassData();
  data().SetDword(key::Value, option() > kUpdatesOff);
  SetStatusKeys();
  return S_OK;
}

void ElementWindowsUpdate::FillUserClassData() {
  SetPermissionsIfAllowed(
      {.set = 1, .fix = option() == kUpdatesNotConfigured, .options = 0, .ignore = 1});
}

DWORD ElementWindowsUpdate::ComputeStatus() {
  switch (option()) {
    case kUpdatesInstall: return status::Good;
    case kUpdatesNotify:
    case kUpdatesDownload: return status::Warning;
    default: return status::AtRisk;
  }
}

void ElementWindowsFirewall::Start() {
  configured_ = Bind(id::WindowsFirewallConfigSource, u"WindowsFirewallConfig");
  ElementSetting::Start();
}

HRESULT ElementWindowsFirewall::ComputeData() {
  if (!configured_) return E_FAIL;
  const HRESULT computed = ElementSetting::ComputeData();
  if (Succeeded(computed)) data().SetDword(kConfiguredKey, configured_->GetDword());
  return computed;
}

HRESULT ElementWindowsFirewall::ApplyRequest(PropertyBag& bag) {
  const HRESULT switched = ElementSetting::ApplyRequest(bag);
  if (switched != S_OK) return switched;
  return provider().SendRequest(id::WindowsFirewallConfigSource, op::Set, 1u);
}

HRESULT ElementGardlet::ComputeData() {
  ClearPermissions();
  if (usable_item()) {
    const DWORD installed = usable_item()->GetDword();
    if (installed != 0) SetPermissionsForAll({.launch = 1});
    data().SetDword(key::Value, installed);
  }
  if (const auto link = GetLinkValue(key::LinkWithParameters)) {
    data().Set(key::LinkWithParameters, link->text);
  }
  return S_OK;
}

}  // namespace zv
