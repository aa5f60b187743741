#include "src/elements/feature_switches.h"

#include <span>

#include "platform/kq/result.h"
#include "platform/os/trace.h"
#include "sdk/suite/job_ids.h"
#include "sdk/zvDataPr/element_ids.h"
#include "src/common/siblings.h"
#include "src/common/zv_settings_helper.h"

namespace zv {
namespace {

constexpr TextView kSavedStatesKey = u"Dynamic\\Zovalis\\Settings\\SilentMode";

// Either sets a feature to 0, keeping its state under `saved_name`, or has its health ignored. The
// state is that of `current_item`, or of `job` for a job whose item says something else.
struct FeatureSwitchRecord {
  DWORD element;
  DWORD operation;
  TextView current_item;
  TextView saved_name;
  const Guid* job = nullptr;

  bool sets_state() const { return operation == op::Set; }
};
using Records = std::span<const FeatureSwitchRecord>;

constexpr FeatureSwitchRecord kIntrusionPrevention[] = {
    {id::IDS, op::Set, u"IDS", u"IDS_State"},
    {id::IDS, op::IgnoreHealth},
    {id::BrowserIE, op::Set, u"BrowserComposite", u"IDS_BrowserProtection_State"},
    {id::BrowserIE, op::IgnoreHealth},
};
// Updates going off take the one-time download with them, but coming on they leave it as it is. So
// the download's own state is kept beside theirs, before they go off.
constexpr FeatureSwitchRecord kAutoUpdate[] = {
    {id::AQU, op::IgnoreHealth},
    {id::OneTimeVDWLJobSource, op::Set, {}, u"AQU_OneTimeVDWL_State", &job::OneTimeDefinitions},
    {id::AQU, op::Set, u"AQU", u"AQU_State"},
};
constexpr FeatureSwitchRecord kAutoProtect[] = {
    {id::AP, op::IgnoreHealth},
    {id::AP, op::Set, u"AP", u"AP_State"},
};
constexpr FeatureSwitchRecord kShields[] = {
    {id::Shields, op::IgnoreHealth},
    {id::Shields, op::Set, u"Shields", u"Shields_State"},
};
constexpr Records kShieldsHealthOnly = Records(kShields).first(1);

// In the order of FeatureGroup.
constexpr Records kGroups[] = {kIntrusionPrevention, kAutoUpdate, kAutoProtect, kShields};

Records RecordsOf(FeatureGroup group) { return kGroups[static_cast<std::size_t>(group)]; }

// A failure outweighs a step that was not done, which outweighs one that was.
HRESULT Worse(HRESULT so_far, HRESULT next) {
  if (Failed(next) || Failed(so_far)) return Failed(next) ? next : so_far;
  return so_far == kNotHandled ? so_far : next;
}

DWORD JobState(const Guid& id) {
  Ref<IJobManager> manager;
  Ref<IJob> job;
  bool enabled = false;
  if (Failed(CreateJobManagerObject(manager)) || !manager || !Succeeded(manager->GetJob(id, job)) ||
      !job || !job->IsEnabled(enabled)) {
    return kNone;
  }
  return enabled;
}

class FeatureSwitcher {
 public:
  explicit FeatureSwitcher(ElementProvider& provider) : provider_(provider) {}

  HRESULT SwitchOff(Records records) {
    HRESULT result = S_OK;
    bool state_unknown = false;
    changed_ = false;
    for (const FeatureSwitchRecord& record : records) {
      if (!Reaches(record)) continue;
      if (!record.sets_state()) {
        result = Send(record, 1);
      } else if (const DWORD state = CurrentState(record); state == kNone) {
        trace::Error("the state of element {} is not known", record.element);
        state_unknown = true;
      } else if (state == 0) {
        changed_ = false;
      } else {
        result = SaveAndSwitchOff(record, state);
      }
      if (Failed(result)) return result;
    }
    return state_unknown ? E_FAIL : result;
  }

  // The saved state is let go of only once the feature has taken it back. A feature that did not
  // handle the write (auto-protect without its engine) or failed it keeps it, so that a later
  // restore can, and the restore says that it is not done. Every health that the mode ignored is
  // heeded again all the same, and every other feature still tried: a feature that stays off must
  // count against the status once no mode explains it.
  //
  // The mode is released only when what it holds itself is let go of: every health that it ignored
  // is heeded, and every state that came back is no longer saved. What is still held hides the
  // state of a feature, or would switch it back later, and so keeps the mode on.
  HRESULT Restore(Records records) {
    const HRESULT opened = OpenSavedStates();
    HRESULT result = opened;
    // Without the key nothing is saved.
    if (Failed(opened) && settings_.last_result() != rc::kNotFound) released_ = false;
    for (const FeatureSwitchRecord& record : records) {
      if (!record.sets_state()) {
        // A health that was not ignored is not cleared, which is just as good; nor is that of a
        // feature that is not served here.
        if (!Reaches(record)) continue;
        const HRESULT sent = Send(record, kNone);
        if (Failed(sent) && sent != E_NOT_FOUND) released_ = false;
        result = Worse(result, sent == kNotHandled ? S_OK : sent);
      } else if (const DWORD saved = Succeeded(opened) ? ReadSavedFeatureState(record) : kNone;
                 saved != kNone) {
        const HRESULT sent = Send(record, saved);
        const HRESULT unsaved = WasTaken(sent) ? Save(record, kNone) : S_OK;
        if (Failed(unsaved)) released_ = false;
        result = Worse(result, Failed(unsaved) ? unsaved : sent);
      }
    }
    return result;
  }

  // Whether every Restore so far let go of what the mode held.
  bool released() const { return released_; }

  // Whether the records still hold something that a restore would give back.
  bool HoldsSwitchedOff(Records records) {
    const bool opened = Succeeded(OpenSavedStates());
    return std::ranges::any_of(records, [&](const FeatureSwitchRecord& record) {
      if (record.sets_state()) return opened && ReadSavedFeatureState(record) != kNone;
      return Reaches(record) && provider_.GetDataEventDword(
                                    MakeIgnoreHealthName(record.element, sub_item::GamerMode)) == 1;
    });
  }

  // Whether the last SwitchOff took a feature from on to off.
  bool changed() const { return changed_; }

 private:
  // The state is saved first, so that no failure or crash leaves a feature off for good. It stays
  // saved when the switch fails: a feature may fail after it went off (auto-protect, when one of
  // its dependents does not follow), and restoring one that stayed on does no harm.
  HRESULT SaveAndSwitchOff(const FeatureSwitchRecord& record, DWORD state) {
    ZV_RETURN_IF_FAILED(OpenSavedStates());
    ZV_RETURN_IF_FAILED(Save(record, state));
    return Send(record, 0);
  }

  // A feature may be served by another module; a job's source is always here.
  bool Reaches(const FeatureSwitchRecord& record) {
    return record.job ? provider_.EnsureElement(record.element)
                      : provider_.GetEnabledElement(record.element) != nullptr;
  }

  DWORD CurrentState(const FeatureSwitchRecord& record) const {
    return record.job ? JobState(*record.job) : provider_.GetDataEventDword(record.current_item);
  }

  HRESULT Send(const FeatureSwitchRecord& record, DWORD value) {
    const HRESULT result = provider_.SendRequest(record.element, record.operation, value,
                                                 record.element, sub_item::GamerMode);
    if (result == S_OK) changed_ = true;
    return result == E_NOTIMPL ? kNotHandled : result;
  }

  HRESULT OpenSavedStates() {
    return settings_.OpenKey(zvSettingsHelper::kNoWait, kSavedStatesKey,
                             zvSettingsHelper::Missing::kFail);
  }

  DWORD ReadSavedFeatureState(const FeatureSwitchRecord& record) {
    DWORD saved = kNone;
    settings_.GetDword(record.saved_name, saved);
    return saved;
  }

  // With the store's own reason for a failure, a full disk for one.
  HRESULT Save(const FeatureSwitchRecord& record, DWORD state) {
    const HRESULT saved = settings_.SetDword(record.saved_name, state);
    return Succeeded(saved) ? saved : ResultToHResult(settings_.last_result());
  }

  ElementProvider& provider_;
  zvSettingsHelper settings_;
  bool changed_ = false;
  bool released_ = true;
};

DWORD ReadOption(ElementProvider& provider, DWORD element, TextView item) {
  return provider.EnsureElement(element) ? provider.GetDataEventDword(item) : kNone;
}

}  // namespace

HRESULT SwitchOffFeatures(ElementProvider& provider, FeatureGroup group) {
  return FeatureSwitcher(provider).SwitchOff(RecordsOf(group));
}

HRESULT RestoreFeatures(ElementProvider& provider, FeatureGroup group) {
  return FeatureSwitcher(provider).Restore(RecordsOf(group));
}

HRESULT ApplyGamerModeDisables(ElementProvider& provider) {
  const DWORD ips = ReadOption(provider, id::GamerModeDisableIPS, u"GamerMode_Disable_IPS");
  const DWORD updates = ReadOption(provider, id::GamerModeDisableAQU, u"GamerMode_Disable_AQU");
  const DWORD auto_protect = ReadOption(provider, id::GamerModeDisableAP, u"GamerMode_Disable_AP");
  const DWORD shields =
      ReadOption(provider, id::GamerModeDisableShields, u"GamerMode_Disable_Shields");
  if (ips == kNone || updates == kNone || auto_protect == kNone || shields == kNone) return E_FAIL;

  FeatureSwitcher switcher(provider);
  HRESULT result = S_OK;
  const auto switch_off = [&](Records records) {
    if (Succeeded(result)) result = switcher.SwitchOff(records);
  };
  if (ips == 1) switch_off(kIntrusionPrevention);
  if (updates == 1) switch_off(kAutoUpdate);
  if (auto_protect == 1) switch_off(kAutoProtect);
  // Auto-protect takes the shields with it, and brings them back.
  if (auto_protect == 1 && switcher.changed()) {
    switch_off(kShieldsHealthOnly);
  } else if (shields == 1) {
    switch_off(kShields);
  }
  return Failed(result) ? result : S_OK;
}

Restored RestoreFeatureSwitches(ElementProvider& provider) {
  FeatureSwitcher switcher(provider);
  std::optional<HRESULT> result;
  for (const Records records : kGroups) {
    const HRESULT restored = switcher.Restore(records);
    result = result ? Worse(*result, restored) : restored;
  }
  return {.answer = *result, .released = switcher.released()};
}

bool AreFeaturesSwitchedOff(ElementProvider& provider) {
  FeatureSwitcher switcher(provider);
  return std::ranges::any_of(kGroups,
                             [&](Records records) { return switcher.HoldsSwitchedOff(records); });
}

}  // namespace zv
