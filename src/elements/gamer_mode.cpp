#include "src/elements/gamer_mode.h"

namespace zv {

HRESULT ElementGamerModeAuto::Apply(PropertyBag& bag) {
  bool active = false;
  if (const HRESULT handled = HandleAutoModeRequest(bag, active); Failed(handled)) return handled;
  if (active) {
    if (Failed(provider().SetSilentModeAutoActive(true))) trace::Error("cannot set the flag");
    return ManualHolds() ? S_OK : ApplyGamerModeDisables(provider());
  }
  // After a failed restore the flag stays set, so that the next report tries again.
  const HRESULT restored = ManualHolds() ? S_OK : RestoreFeatureSwitches(provider());
  return Failed(restored) ? restored : provider().SetSilentModeAutoActive(false);
}

HRESULT ElementGamerModeManual::Apply(PropertyBag& bag) {
  const Request request{bag};
  if (request.operation != op::Set || !request.value) return E_NOTIMPL;
  // The stored flag is set for as long as a feature may be off: before the switch, and until after
  // the restore.
  if (request.value == 1u) {
    if (const HRESULT set = ElementSilentModeManual::Apply(bag); Failed(set)) return set;
    return IsAutomatic() ? S_OK : ApplyGamerModeDisables(provider());
  }
  const HRESULT restored = IsAutomatic() ? S_OK : RestoreFeatureSwitches(provider());
  const HRESULT cleared = ElementSilentModeManual::Apply(bag);
  return Failed(cleared) ? cleared : restored;
}

void ElementGamerModeOption::Start() {
  option_ = Bind(descriptor().source_id, descriptor().name);
  SilentModeBase::Start();
}

HRESULT ElementGamerModeOption::ComputeData() {
  Show(DwordOf(option_) == 1);
  data().SetDword(key::DefaultValue, descriptor().default_value);
  return S_OK;
}

HRESULT ElementGamerModeOption::Apply(PropertyBag& bag) {
  const Request request{bag};
  if (!request.operation) return E_FAIL;
  if (request.operation != op::Set) return E_NOTIMPL;
  const HRESULT stored = Store(descriptor().source_id, bag);
  if (Failed(stored) || !(IsAutomatic() || IsManual())) return stored;
  if (!request.value) return E_FAIL;
  return request.value == 1u ? SwitchOffFeatures(provider(), group_)
                             : RestoreFeatures(provider(), group_);
}

}  // namespace zv
