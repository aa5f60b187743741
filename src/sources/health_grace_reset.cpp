#include "src/sources/health_grace_reset.h"

#include "platform/kq/error_event.h"
#include "platform/kq/error_report.h"
#include "sdk/zvDataPr/job_classes.h"
#include "src/common/bag_text.h"
#include "src/common/settings_access.h"

namespace zv {
namespace {

constexpr TextView kHealthKey = u"Dynamic\\Zovalis\\Settings\\Health";

}  // namespace

HRESULT HealthGraceReset::SetContext(Ref<IJobContext> context) {
  if (const HRESULT kept = JobBase::SetContext(context); Failed(kept)) {
    RaiseFailure(S_OK);
    return kept;
  }
  return Guarded(E_OUTOFMEMORY, [&] {
    const auto name =
        GetTextValue(ParametersOf(*context).value_or(PropertyBag()), kGraceNameParameter);
    const std::lock_guard lock(mutex_);
    if (name) value_name_ = *name;
    return S_OK;
  });
}

Text HealthGraceReset::ValueName() {
  const std::lock_guard lock(mutex_);
  return value_name_.empty() ? u"Grace" : value_name_;
}

HRESULT HealthGraceReset::DoWork(const os::Event& /*stop*/) {
  SettingsModule module;
  Ref<ISettingsManager> store;
  Ref<ISettingsKey> key;
  Result result = CreateSettingsManager(module, store);
  if (Succeeded(result) && !Query<ISettingsNotifier>(store)) {
    RaiseFailure(S_OK);
    return E_FAIL;
  }
  if (Succeeded(result)) result = OpenSettingsKey(*store, kHealthKey, /*create=*/true, key);
  if (Succeeded(result)) {
    if (const Result set = key->SetDword(ValueName(), 0); Failed(set)) return ResultToHResult(set);
    result = store->Commit(*key);
  }
  if (Failed(result)) RaiseFailure(HResultBitsOf(result));
  return ResultToHResult(result);
}

}  // namespace zv
