#include "src/elements/element_tune_up.h"

#include "src/common/siblings.h"
#include "src/elements/age.h"

namespace zv {
namespace {

constexpr DWORD kDueKey = 2000;

HRESULT RunJobIfEnabled(const Guid& id) {
  Ref<IJobManager> manager;
  if (Failed(CreateJobManagerObject(manager))) return E_FAIL;
  Ref<IJob> job;
  const HRESULT found = manager->GetJob(id, job);
  bool enabled = false;
  return job && job->IsEnabled(enabled) && enabled ? job->Run() : found;
}

}  // namespace

void ElementTuneUp::Start() {
  Subscribe(provider().calendar().event());
  grace_ = Bind(id::Health_Grace_TuneupSource, u"Health_Grace_Tuneup");
  enabled_ = Bind(descriptor().second_source_id, descriptor().second_source_item);
  ElementFeature::Start();
  StartJobIfNeverRun();
}

void ElementTuneUp::OnDataChanged(DataEvent& event) {
  ElementFeature::OnDataChanged(event);
  if (HasStarted() && &event == enabled_.get()) StartJobIfNeverRun();
}

HRESULT ElementTuneUp::ComputeData() {
  if (!source_item() || !ignore_item()) return E_FAIL;
  SetPermissionsIfAllowed({.set = 1, .fix = 1, .options = 1, .ignore = 1});
  const TaskStatus task = ComputeTaskStatus();
  const SystemTime last_run = source_item()->GetTime();
  provider().calendar().WakeAt(id(), IsEnabled() && IsDated(last_run)
                                         ? WhenAgeReaches(last_run, period_days_)
                                         : std::nullopt);
  data().SetDword(key::Status, task.status);
  data().SetDword(key::SubStatus, task.sub_status);
  data().SetDword(kDueKey, task.due);
  data().SetDword(key::IgnoreHealth, !IsEnabled() || ignore_item()->GetDword() == 1);
  SetUnlessNone(key::FixAction, descriptor().second_action_id);
  data().Set(key::Value, source_item()->GetTime());
  return S_OK;
}

ElementTuneUp::TaskStatus ElementTuneUp::ComputeTaskStatus() const {
  if (!IsEnabled()) return {status::Good, sub_status::SwitchedOff, false};
  const SystemTime last_run = source_item()->GetTime();
  if (IsDated(last_run) && AgeInDays(last_run) < period_days_) {
    return {status::Good, sub_status::Normal, false};
  }
  if (DwordOf(grace_) == 1) return {status::Good, sub_status::InGrace, true};
  return {status::Warning, IsDated(last_run) ? sub_status::Normal : sub_status::NeverRun, true};
}

void ElementTuneUp::StartJobIfNeverRun() {
  if (!source_item() || !ignore_item() || !IsEnabled() || IsDated(source_item()->GetTime())) return;
  if (const HRESULT run = RunJobIfEnabled(descriptor().job); Failed(run)) {
    trace::Error("cannot run job {}: {}", descriptor().job, trace::Code{run});
  }
}

}  // namespace zv
