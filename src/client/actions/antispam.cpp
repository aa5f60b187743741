// The anti-spam feature hears of a change to its two switches before the service stores it.
#include "sdk/suite/antispam.h"
#include "platform/kq/result.h"

#include "platform/os/trace.h"
#include "sdk/zvDataPr/element_ids.h"
#include "sdk/zvDataPr/keys.h"
#include "src/client/element_base.h"
#include "src/common/module_loader.h"

namespace zv {

// ExecuteAction calls this before an op::Set goes any further, and a failure here ends that action
// before the service is asked.
HRESULT ElementBase::TellAntispam(const PropertyBag& data) {
  const bool mail_client = id() == id::TAS_OutlookExpress;
  const Guid& component = mail_client ? kAntispamMailClientComponent : kAntispamComponent;
  // Declared ahead of the object: locals go in reverse order, so the object is released before the
  // loader of its code.
  ModuleLoader module;
  Ref<IAntispamSetting> setting;
  Result created = LoadComponentModule(module, component);
  if (Succeeded(created)) created = module.CreateObject(component, setting);
  if (!setting) {
    trace::Error("no anti-spam component {}: {}", component, trace::Code{created});
    // Creation can report success and still leave no object. There is then no failure code to pass
    // on, and E_OUTOFMEMORY takes its place.
    return Failed(created) ? ResultToHResultNoTrace(created) : E_OUTOFMEMORY;
  }

  PropertyBag* properties = nullptr;
  ZV_RETURN_IF_FAILED(setting->GetProperties(properties));
  if (!properties) return E_FAIL;
  properties->SetDword(key::Value, 1);
  OptionalBag outcome;
  return mail_client ? setting->ApplyToMailClient(data, 0, outcome) : setting->Apply(data, 0);
}

}  // namespace zv
