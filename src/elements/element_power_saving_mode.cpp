#include "src/elements/element_power_saving_mode.h"

#include "platform/os/text.h"
#include "src/common/settings_access.h"
#include "src/common/siblings.h"
#include "src/sources/agg_job.h"

namespace zv {
namespace {

constexpr TextView kJobListKey = u"Dynamic\\Zovalis\\Settings\\PowerSaving\\Jobs";
constexpr DWORD kPowerSavingOption = 0x10;
constexpr DWORD kUiKind = 5;

// With or without its braces.
std::optional<Guid> ParseJobId(TextView name) {
  while (name.starts_with(u'{')) name.remove_prefix(1);
  while (name.ends_with(u'}')) name.remove_suffix(1);
  return ParseBracedGuid<char16_t>(Concat(u"{", name, u"}"));
}

bool MarkJob(IJobManager& manager, const Guid& id, bool on) {
  Ref<IJob> job;
  manager.GetJob(id, job);
  return job && ChangeJobOptions(*job, kPowerSavingOption, on) && Succeeded(job->Save());
}

}  // namespace

void ElementPowerSavingMode::Start() {
  enabled_ = Bind(id::PowerSavingModeSource, u"PowerSavingMode");
  UserElement::Start();
}

HRESULT ElementPowerSavingMode::ComputeData() {
  SetPermissionsForAll({.set = 1, .options = 1});
  data().SetDword(key::Value, DwordOf(enabled_) == 1);
  data().SetDword(key::DefaultValue, 1);
  data().SetDword(key::UiKind, kUiKind);
  return S_OK;
}

HRESULT ElementPowerSavingMode::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  if (request.operation != op::Set || !request.value) return E_NOTIMPL;
  const std::lock_guard lock(request_mutex_);
  const HRESULT marked = MarkJobs(request.value == 1u);
  return Failed(marked) ? marked : Forward(id::PowerSavingModeSource, bag, marked);
}

bool ElementPowerSavingMode::LoadJobList() {
  if (jobs_) return true;
  SettingsModule module;
  Ref<ISettingsManager> store;
  Ref<ISettingsKey> key;
  os::KeyContents contents;
  if (Failed(CreateSettingsManager(module, store)) || Failed(store->OpenKey(kJobListKey, key)) ||
      Failed(key->GetContents(contents))) {
    trace::Error("cannot read {}", kJobListKey);
    return false;
  }
  jobs_.emplace();
  for (const auto& [name, description] : contents.values) {
    if (const auto job = ParseJobId(name)) {
      jobs_->push_back(*job);
    } else {
      trace::Warning("{} names no job", name);
    }
  }
  return true;
}

HRESULT ElementPowerSavingMode::MarkJobs(bool on) {
  if (!LoadJobList()) return E_FAIL;
  Ref<IJobManager> manager;
  CreateJobManagerObject(manager);
  for (const Guid& job : *jobs_) {
    if (!manager || !MarkJob(*manager, job, on)) trace::Error("cannot mark job {}", job);
  }
  return S_OK;
}

}  // namespace zv
