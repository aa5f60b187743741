#include "src/elements/gamer_mode.h"

namespace zv {

HRESULT RestoreGamerModeAtStart(ElementProvider& provider) {
  const Ref<ElementImpl> summary = provider.GetElement(id::SilentMode);
  auto* mode = dynamic_cast<SilentModeBase*>(summary.get());
  return mode ? mode->RestoreLeftOverFeatures() : E_FAIL;
}

HRESULT ElementGamerModeAuto::Apply(PropertyBag& bag) {
  bool active = false;
  ZV_RETURN_IF_FAILED(HandleAutoModeRequest(bag, active));
  if (!active) return EndAutomaticSide();
  ZV_RETURN_IF_FAILED(PauseForAutomaticSide());
  if (Failed(provider().SetSilentModeAutoActive(true))) trace::Error("cannot set the flag");
  return IsManual() ? S_OK : ApplyGamerModeDisables(provider());
}

HRESULT ElementGamerModeManual::Apply(PropertyBag& bag) {
  const Request request{bag};
  if (request.operation != op::Set || !request.value) return E_NOTIMPL;
  // The stored flag is set before the switch, for as long as a feature may be off.
  const HRESULT applied = ElementSilentModeManual::Apply(bag);
  if (request.value != 1u || Failed(applied)) return applied;
  return IsAutomatic() ? S_OK : ApplyGamerModeDisables(provider());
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
  if (request.value && !IsModeValue(*request.value)) return E_INVALIDARG;
  const HRESULT stored = Store(descriptor().source_id, bag);
  if (Failed(stored) || !(IsAutomatic() || IsManual())) return stored;
  if (!request.value) return E_FAIL;
  return request.value == 1u ? SwitchOffFeatures(provider(), group_)
                             : RestoreFeatures(provider(), group_);
}

}  // namespace zv
