#include "src/client/jobs/set_element_value_action.h"

#include "platform/kq/error_event.h"
#include "platform/kq/result.h"
#include "platform/os/trace.h"
#include "sdk/zvDataPr/job_classes.h"
#include "sdk/zvDataPr/keys.h"
#include "src/common/siblings.h"

namespace zv {
namespace {

bool WriteElementValue(DWORD id, DWORD value, const os::Event& stop) {
  Ref<IDataProvider> provider;
  if (const Result created = CreateDataProviderObject(provider); Failed(created)) {
    RaiseFailure(HResultBitsOf(created));
    return false;
  }
  Ref<IElementData> element;
  if (Failed(GetElementWait(*provider, id, kSlowElementWait, element, &stop))) return false;
  PropertyBag arguments{{key::Value, value}};
  const HRESULT written = element->ExecuteAction(op::Set, &arguments, nullptr);
  if (Succeeded(written) && written != S_FALSE) return true;
  // Where nobody handled the write the feature is as much off as where it was refused, and the job
  // stays due for the next start; but not once the feature is back by other means.
  PropertyBag data;
  if (Succeeded(element->GetData(data)) && data.GetDword(key::Value) == value) return true;
  trace::Error("element {} did not take the value {}: {}", id, value, trace::Code{written});
  return false;
}

}  // namespace

HRESULT SetElementValueAction::SetContext(Ref<IJobContext> context) {
  ZV_RETURN_IF_FAILED(JobBase::SetContext(context));
  const OptionalBag parameters = ParametersOf(*context);
  if (!parameters) return S_OK;
  const auto element = parameters->GetDword(kElementParameter);
  const auto value = parameters->GetDword(kValueParameter);
  if (element) element_ = *element;
  if (!element || !value) return E_FAIL;
  value_ = *value;
  return S_OK;
}

HRESULT SetElementValueAction::DoWork(const os::Event& stop) {
  return element_ != 0 && WriteElementValue(element_, value_, stop) ? S_OK : E_FAIL;
}

}  // namespace zv
