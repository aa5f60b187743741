#include "src/elements/protection_features.h"

#include "sdk/suite/foreign_elements.h"
#include "src/elements/age.h"

namespace zv {
namespace {

constexpr DWORD kAutoProtectUiKind = 11;
constexpr DWORD kPhishingUiKind = 2;

constexpr DWORD kBootTimeOn = 1;
constexpr DWORD kBootTimeWithAutoProtect = 2;

bool IsSwitching(const Request& request) {
  return request.operation == op::Set || request.operation == op::Fix;
}

// What follows once a feature that depends on auto-protect has been switched. The saved choice is
// what auto-protect brings back, when it comes back on.
HRESULT FollowDependentSwitch(ElementProvider& provider, DWORD source_id, const Request& request,
                              HRESULT switched) {
  if (!WasTaken(switched)) return switched;
  const DWORD choice = request.NewValue();
  provider.SaveElementValue(source_id, choice);
  return choice == 1
             ? provider.SendRequest(id::AutoProtectSource, *request.operation, choice, id::AP)
             : switched;
}

}  // namespace

void ElementAP::Start() {
  reboot_required_ = Bind(id::APRebootRequiredSource, u"APRebootRequired");
  raw_state_ = Bind(id::AutoProtectSource, u"APRaw");
  ElementFeature::Start();
}

void ElementAP::OnDataChanged(DataEvent& event) {
  // Its own item changes only together with the raw state, and one push is enough for both.
  if (event.name() != descriptor().name) ElementFeature::OnDataChanged(event);
}

HRESULT ElementAP::ComputeData() {
  FillUserClassData();
  if (source_item()) data().SetDword(key::Value, source_item()->GetDword());
  if (raw_state_) data().SetDword(key::RawState, raw_state_->GetDword());
  SetStatusKeys();
  return S_OK;
}

void ElementAP::FillUserClassData() {
  const bool switchable = DwordOf(source_item()) != kNone && !IsOn(reboot_required_);
  SetPermissionsIfAllowed(
      {.set = switchable, .fix = 1, .options = 1, .ignore = descriptor().ignore_permission});
}

void ElementAP::SetUiKind() { data().SetDword(key::UiKind, kAutoProtectUiKind); }

HRESULT ElementAP::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  if (!request.operation) return E_FAIL;
  const HRESULT switched = ElementFeature::ApplyRequest(bag);
  if (!IsSwitching(request) || !WasTaken(switched)) return switched;

  const bool on = request.WantsOn();
  const HRESULT shields =
      provider().SwitchDependentElement(on, id::Shields, id::ShieldsSource, u"Shields");
  const HRESULT advice =
      provider().SwitchDependentElement(on, id::APPortal, id::AutoProtectSource, u"APPortal");
  return Failed(shields) ? shields : advice;
}

HRESULT ElementShields::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  if (!request.operation) return E_FAIL;
  const HRESULT switched = ElementFeature::ApplyRequest(bag);
  return IsSwitching(request)
             ? FollowDependentSwitch(provider(), descriptor().source_id, request, switched)
             : switched;
}

HRESULT ElementDownloadAdvisor::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  if (!request.operation) return E_FAIL;
  if (!IsSwitching(request)) return Forward(descriptor().source_id, bag);
  // To its source op::Fix means the engine, not this option.
  const auto value = request.operation == op::Fix ? 1 : request.value;
  if (!value) return kNotHandled;
  const HRESULT switched = provider().SendRequest(descriptor().source_id, op::Set, *value, id());
  return FollowDependentSwitch(provider(), descriptor().source_id, request, switched);
}

void ElementBootTimeProtection::Start() {
  enabled_ = Bind(descriptor().source_id, descriptor().name);
  system_start_ = Bind(id::AutoProtectSource, u"APSystemStart");
  reboot_required_ = Bind(id::APRebootRequiredSource, u"APRebootRequired");
  UserElement::Start();
}

HRESULT ElementBootTimeProtection::ComputeData() {
  if (!enabled_ || !system_start_ || !reboot_required_) return E_FAIL;
  SetPermissionsForAll({.set = !IsOn(reboot_required_)});
  data().SetDword(key::Value,
                  system_start_->GetDword() == 1 ? kBootTimeWithAutoProtect : enabled_->GetDword());
  data().SetDword(key::DefaultValue, descriptor().default_value);
  return S_OK;
}

HRESULT ElementBootTimeProtection::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  if (!request.IsSet()) return E_FAIL;
  if (const HRESULT stored = Forward(descriptor().source_id, bag); !WasTaken(stored)) {
    return Failed(stored) ? E_FAIL : stored;
  }
  DWORD system_start = *request.value;
  if (system_start == kBootTimeOn || system_start == kBootTimeWithAutoProtect) {
    system_start = system_start == kBootTimeWithAutoProtect;
  }
  return Failed(provider().SendRequest(id::APSystemStart, op::Set, system_start)) ? E_FAIL : S_OK;
}

HRESULT ElementAutoUpdate::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  // Its health is ignored as any feature's, and that switches no job.
  if (request.operation == op::IgnoreHealth) return ElementFeature::ApplyRequest(bag);
  const HRESULT switched = Forward(descriptor().source_id, bag);
  if (!WasTaken(switched) || !request.value) return switched;
  // Coming on, updates leave the one-time download as it is: whoever switched them off for a while
  // (gamer mode does) gives it back its own state.
  if (request.value == 1) {
    const auto user_choice = provider().BindDataEvent(id::StreamingUserSource, u"StreamingUser");
    bag.SetDword(key::Value, DwordOf(user_choice, 1));
  } else if (const HRESULT passed = Forward(id::OneTimeVDWLJobSource, bag); Failed(passed)) {
    trace::Error("cannot switch the one-time download: {}", trace::Code{passed});
  }
  return Forward(id::StreamingJobSource, bag);
}

void ElementBrowserProtection::Start() {
  second_browser_ = Bind(descriptor().source_id, u"BrowserFF");
  ElementFeature::Start();
}

HRESULT ElementBrowserProtection::ComputeData() {
  FillUserClassData();
  if (source_item() && second_browser_) {
    data().SetDword(key::Value, source_item()->GetDword() != 0 && second_browser_->GetDword() != 0);
  }
  SetStatusKeys();
  return S_OK;
}

DWORD ElementBrowserProtection::ComputeStatus() {
  return IsOn(source_item()) && IsOn(second_browser_) ? status::Good : status::AtRisk;
}

HRESULT ElementPhishing::ComputeData() {
  if (!source_item() || !ignore_item()) return E_FAIL;
  FillUserClassData();
  SetStatusKeys();
  data().SetDword(key::Delegate, foreign::WebProtectionPage);
  data().SetDword(key::Value, source_item()->GetDword());
  return S_OK;
}

DWORD ElementPhishing::ComputeStatus() {
  return DwordOf(source_item()) == 1 ? status::Good : status::Warning;
}

void ElementPhishing::SetUiKind() { data().SetDword(key::UiKind, kPhishingUiKind); }

void ElementSpywareAll::Start() {
  definitions_date_ = Bind(id::DefinitionsSource, u"DefsDate");
  ElementFeature::Start();
}

HRESULT ElementSpywareAll::ComputeData() {
  if (!source_item() || !definitions_date_) return E_FAIL;
  const bool has_definitions = IsDated(definitions_date_->GetTime());
  SetPermissionsIfAllowed({.set = GrantIf(has_definitions),
                           .fix = 1,
                           .options = 1,
                           .ignore = descriptor().ignore_permission});
  data().SetDword(key::Value, has_definitions ? source_item()->GetDword() : kNone);
  SetUnlessNone(key::Action, descriptor().action_id);
  SetStatusKeys();
  return S_OK;
}

}  // namespace zv
