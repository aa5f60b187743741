#include "src/sources/agg_spyware.h"

namespace zv {

void AggSpyware::Start() {
  enabled_ = Produce(u"SpywareAll");
  ConnectPatiently();
  Update(/*fire=*/false, [&](Changes& changes) {
    const auto engine = engine_.Load();
    bool disabled = false;
    const bool known = engine && Succeeded(engine->GetDisabled(disabled));
    changes.SetDword(enabled_, known ? DWORD{!disabled} : kNone);
  });
  Source::Start();
}

Result AggSpyware::CreateEngine(Ref<ISpyware>& out) {
  const Result loaded = LoadModuleFromInstallDir(module_, kAvEngineModule);
  return Failed(loaded) ? loaded : module_.CreateObject(kSpywareClass, out);
}

HRESULT AggSpyware::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  const auto engine = engine_.Load();
  const bool writes =
      request.operation == op::Fix || (request.operation == op::Set && request.value);
  return engine && writes ? engine->SetEnabled(request.WantsOn()) : kNotHandled;
}

}  // namespace zv
