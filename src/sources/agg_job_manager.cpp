#include "src/sources/agg_job_manager.h"

#include "src/common/siblings.h"

namespace zv {
namespace {

struct Setting {
  DWORD element;
  TextView event;
  DWORD key;
  DWORD default_value;
};

constexpr Setting kSettings[] = {
    {id::JobMgr_Timeout, u"JobMgr_Timeout", job_key::Timeout, 600},
    {id::JobMgr_StartupDelay, u"JobMgr_StartupDelay", job_key::StartupDelay, 1200},
    {id::JobMgr_ResumeDelay, u"JobMgr_ResumeDelay", job_key::ResumeDelay, 600},
};

}  // namespace

void AggJobManager::Start() {
  Ref<IJobManagerSettings> settings;
  ConnectWithRetries([&] {
    Ref<IJobManager> manager;
    if (const Result created = CreateJobManagerObject(manager); !manager) {
      ReportFailure(HResultBitsOf(created));
      return Attempt::kGiveUp;
    }
    manager->GetSettings(settings);
    return settings ? Attempt::kConnected : Attempt::kRetry;
  });
  for (const Setting& setting : kSettings) {
    DWORD value = kNone;
    if (settings && !settings->GetDword(setting.key, value)) value = setting.default_value;
    (values_[setting.element] = Produce(setting.event))->SetDword(value);
  }
  Source::Start();
}

HRESULT AggJobManager::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  if (!request.element || !request.value) return kNotHandled;
  Ref<IJobManager> manager;
  Ref<IJobManagerSettings> settings;
  if (Failed(CreateJobManagerObject(manager))) return E_FAIL;
  if (const HRESULT got = manager->GetSettings(settings); !settings) {
    return Failed(got) ? got : E_POINTER;
  }

  const auto* setting = std::ranges::find(kSettings, *request.element, &Setting::element);
  if (setting == std::end(kSettings)) return S_OK;
  if (!settings->SetDword(setting->key, *request.value)) return E_FAIL;
  HRESULT saved = E_OUTOFMEMORY;
  Update(/*fire=*/true, [&](Changes& changes) {
    saved = settings->Save();
    if (Succeeded(saved)) changes.SetDword(values_.at(setting->element), *request.value);
  });
  return saved;
}

}  // namespace zv
