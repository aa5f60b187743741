#include "src/elements/submission_settings.h"

#include "platform/kq/result.h"
#include "sdk/suite/error_submitter.h"
#include "src/common/siblings.h"

namespace zv {
namespace {

HRESULT CreateErrorSubmitterObject(Ref<ErrorSubmitter>& out) {
  return ResultToHResult(CreateObjectFromModule(ModuleFolder::kInstallation, kErrorSubmitterModule,
                                                kErrorSubmitterClass, out));
}

HRESULT SetSubmitterOption(DWORD option, Value value) {
  Ref<ErrorSubmitter> submitter;
  HRESULT result = CreateErrorSubmitterObject(submitter);
  if (Succeeded(result)) result = submitter->SetOptions({{option, std::move(value)}});
  if (Failed(result)) {
    trace::Error("cannot set submission option {}: {}", option, trace::Code{result});
  }
  return result;
}

}  // namespace

HRESULT ElementSubmission::ApplyRequest(PropertyBag& bag) {
  if (!provider().EnsureElement(descriptor().source_id)) return E_FAIL;
  Forward(id::IDSSource, bag);
  Forward(id::ShieldsSource, bag);
  if (const Request request{bag}; request.IsSet() && request.element == id()) {
    SetSubmitterOption(ErrorSubmitter::kSubmissionsAllowed, request.WantsOn());
  }
  return Forward(descriptor().source_id, bag);
}

HRESULT ElementQualityConsent::ComputeData() {
  Ref<ErrorSubmitter> submitter;
  if (const HRESULT created = CreateErrorSubmitterObject(submitter); Failed(created)) {
    return created;
  }
  PropertyBag options;
  const auto consent = Succeeded(submitter->GetOptions(options))
                           ? options.GetDword(ErrorSubmitter::kQualityConsent)
                           : std::nullopt;
  if (!consent) {
    trace::Error("the consent to quality reports is not known");
    return E_OUTOFMEMORY;
  }
  FillUserClassData();
  data().SetDword(key::Value, *consent);
  SetUnlessNone(key::DefaultValue, descriptor().default_value);
  return S_OK;
}

HRESULT ElementQualityConsent::ApplyRequest(PropertyBag& bag) {
  if (!provider().EnsureElement(descriptor().source_id)) return E_FAIL;
  const Request request{bag};
  if (!request.operation || !request.value) return S_OK;
  if (request.operation != op::Set) return kNotHandled;
  ZV_RETURN_IF_FAILED(SetSubmitterOption(ErrorSubmitter::kQualityConsent, *request.value));
  Recompute(/*only_if_changed=*/true);
  return S_OK;
}

}  // namespace zv
