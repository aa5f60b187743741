#include "src/client/snooze_features.h"

#include <algorithm>

#include "platform/kq/error_event.h"
#include "platform/kq/error_report.h"
#include "platform/os/trace.h"
#include "sdk/suite/job_ids.h"
#include "sdk/zvDataPr/job_classes.h"
#include "sdk/zvDataPr/keys.h"
#include "sdk/zvDataPr/snooze.h"
#include "src/client/jobs/set_element_value_action.h"
#include "src/common/siblings.h"

namespace zv {
namespace {

constexpr DWORD kGeneralHelp = 5181;
constexpr DWORD kModeHelp = 250285;
constexpr DWORD kUsualText = 11104;

constexpr RestoreJob kAQU{job::RestoreAQU, id::AQU};
constexpr RestoreJob kAP{job::RestoreAP, id::AP};
constexpr RestoreJob kShields{job::RestoreShields, id::Shields};
constexpr RestoreJob kPortal{job::RestoreAPPortal, id::APPortal};
constexpr RestoreJob kEmailIn{job::RestoreEmailIn, id::EmailIn};
constexpr RestoreJob kEmailOut{job::RestoreEmailOut, id::EmailOut};
constexpr RestoreJob kIDS{job::RestoreIDS, id::IDS};
constexpr RestoreJob kBrowser{job::RestoreBrowser, id::BrowserIE};
constexpr RestoreJob kAntiSpam{job::RestoreTAS, id::TAS};

const std::vector<SnoozeEntry>& Features() {
  // id, name, help, text, jobs to arm, jobs to cancel where they differ
  static const std::vector<SnoozeEntry> features = {
      {id::AQU, 11001, kGeneralHelp, kUsualText, {kAQU}},
      {id::AP, 11002, kGeneralHelp, 11225, {kAP, kShields, kPortal}, {kAP}},
      {id::Shields, 11221, kGeneralHelp, kUsualText, {kShields}, {kShields, kAP}},
      {id::APPortal, 11228, 352395, kUsualText, {kPortal}, {kPortal, kAP}},
      {id::EmailIn, 11004, kGeneralHelp, kUsualText, {kEmailIn}},
      {id::EmailOut, 11005, kGeneralHelp, kUsualText, {kEmailOut}},
      {id::FW, 11007, 351015, kUsualText, {{job::RestoreFW, id::FW}}},
      {id::IDS, 11008, 351020, kUsualText, {kIDS}},
      {id::OBD, 11009, 352500, kUsualText, {{job::RestoreOBD, id::OBD}}},
      {id::SilentModeManual,
       11212,
       kModeHelp,
       kUsualText,
       {{job::RestoreSilentMode, id::SilentModeManual}}},
      {id::GamerModeManual,
       33104,
       kModeHelp,
       kUsualText,
       {{job::RestoreGamerMode, id::GamerModeManual}}},
      {id::BrowserIE, 20074, kGeneralHelp, kUsualText, {kBrowser}},
      {id::EmailSpamCombo, 11229, kGeneralHelp, kUsualText, {kEmailIn, kEmailOut, kAntiSpam}},
      {id::IDSCombo, 11217, kGeneralHelp, kUsualText, {kIDS, kBrowser}},
      {id::EmailCombo, 11220, kGeneralHelp, kUsualText, {kEmailIn, kEmailOut}},
      {id::QorProtect, 11227, kGeneralHelp, kUsualText, {{job::RestoreQorProtect, id::QorProtect}}},
      {id::TAS, 11230, kGeneralHelp, kUsualText, {kAntiSpam}},
      {id::SpywareAll, 11232, kGeneralHelp, kUsualText, {{job::RestoreSpyware, id::SpywareAll}}},
  };
  return features;
}

std::optional<DWORD> ReadElementValue(IDataProvider& provider, DWORD id) {
  Ref<IElementData> element;
  PropertyBag data;
  if (Succeeded(GetElementWait(provider, id, kSlowElementWait, element))) element->GetData(data);
  return data.GetDword(key::Value);
}

bool Schedule(IJob& job, DWORD element, SnoozeTime time) {
  const DWORD restored = !SnoozedValueOf(element);
  Ref<IJobSchedule> schedule;
  return job.SetParameters({{kElementParameter, element}, {kValueParameter, restored}}) &&
         job.GetSchedule(schedule) &&
         (time == kUntilRestart ? schedule->RunAtRestart()
                                : schedule->RunAfter(std::chrono::minutes(time)));
}

// A job that is to bring nothing back is disabled. A save that is refused says why, as a user who
// may not change the job manager's state needs to hear; any other failure is E_FAIL.
HRESULT SetJob(IJobManager& manager, const RestoreJob& restore, SnoozeTime time) {
  Ref<IJob> job;
  const bool prepared = Succeeded(manager.GetJob(restore.job, job)) && job &&
                        (time == kForever || Schedule(*job, restore.element, time)) &&
                        job->SetEnabled(time != kForever);
  const HRESULT saved = prepared ? job->Save() : E_FAIL;
  if (Failed(saved)) trace::Error("cannot set the job of element {}", restore.element);
  return Failed(saved) ? saved : S_OK;
}

}  // namespace

const SnoozeEntry* FindSnoozeEntry(DWORD id) {
  const auto found = std::ranges::find(Features(), id, &SnoozeEntry::id);
  return found == Features().end() ? nullptr : &*found;
}

HRESULT ArmRestoreJobs(std::span<const DWORD> ids, std::span<const std::int32_t> new_values,
                       SnoozeTime time) {
  Ref<IJobManager> manager;
  Ref<IDataProvider> provider;
  CreateJobManagerObject(manager);
  if (const Result created = CreateDataProviderObject(provider); Failed(created)) {
    RaiseFailure(HResultBitsOf(created));
  }

  HRESULT first_failure = manager && provider ? S_OK : E_FAIL;
  for (std::size_t i = 0; manager && provider && i < ids.size(); ++i) {
    const SnoozeEntry* entry = FindSnoozeEntry(ids[i]);
    if (!entry) continue;
    for (const RestoreJob& restore : entry->arm_jobs) {
      const HRESULT set = Guarded(E_FAIL, [&] {
        const bool changes = ReadElementValue(*provider, restore.element) != DWORD(new_values[i]);
        return changes ? SetJob(*manager, restore, time) : S_OK;
      });
      if (Succeeded(first_failure)) first_failure = set;
    }
  }
  return time == kForever ? S_OK : first_failure;
}

void CancelRestoreJobs(std::span<const DWORD> ids) {
  Ref<IJobManager> manager;
  if (Failed(CreateJobManagerObject(manager))) return;
  for (const DWORD id : ids) {
    const SnoozeEntry* entry = FindSnoozeEntry(id);
    if (!entry) continue;
    for (const RestoreJob& restore : entry->cancel_jobs) SetJob(*manager, restore, kForever);
  }
}

}  // namespace zv
