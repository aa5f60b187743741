#include "src/elements/silent_mode.h"

#include "src/common/bag_text.h"
#include "src/common/siblings.h"
#include "src/elements/feature_switches.h"

namespace zv {
namespace {

using Trigger = SilentModeEvent::Trigger;

constexpr DWORD kUiKind = 5;
constexpr DWORD kManualOrFullScreenKey = 2000;

struct Count {
  DWORD key;
  DWORD source;
  TextView item;
  Trigger trigger;
};

// The last count that a report changes is the trigger of its event.
constexpr Count kCounts[] = {
    {detection_key::FullScreen, id::SilentMode_FullScreenCountSource, u"SilentMode_FullScreenCount",
     Trigger::kFullScreen},
    {detection_key::ProgramLaunch, id::SilentMode_ProgramLaunchCountSource,
     u"SilentMode_ProgramLaunchCount", Trigger::kProgramLaunch},
    {detection_key::ProgramRecording, id::SilentMode_ProgramRecordingCountSource,
     u"SilentMode_ProgramRecordingCount", Trigger::kProgramRecording},
    {detection_key::DiskBurn, id::SilentMode_DiskBurnCountSource, u"SilentMode_DiskBurnCount",
     Trigger::kDiskBurn},
};
constexpr const Count& kFullScreenCount = kCounts[0];

std::int32_t CountOf(const Ref<DataEvent>& item) { return DwordOf(item, 0); }

HRESULT CheckIsSet(const Request& request) {
  if (!request.operation) return E_INVALIDARG;
  return request.operation == op::Set ? S_OK : E_NOTIMPL;
}

// Without a reason it resumes them.
HRESULT SetScheduledJobsPaused(std::optional<PauseReason> reason) {
  Ref<IJobManager> manager;
  if (Failed(CreateJobManagerObject(manager))) return E_FAIL;
  return reason ? manager->PauseJobs(*reason) : manager->ResumeJobs();
}

std::optional<PauseReason> AutomaticPauseIf(bool active) {
  return active ? std::optional(PauseReason::kAutomatic) : std::nullopt;
}

PropertyBag ToBag(DWORD element, const SilentModeEvent& event) {
  PropertyBag bag{{SilentModeEvent::kElement, element},
                  {SilentModeEvent::kNotify, event.notify},
                  {SilentModeEvent::kTrigger, static_cast<DWORD>(event.trigger)},
                  {SilentModeEvent::kRising, event.rising}};
  const auto add = [&](DWORD key, const Text& text) {
    if (!text.empty()) bag.Set(key, text);
  };
  add(SilentModeEvent::kLaunchText, event.launch_text);
  add(SilentModeEvent::kFullScreenText, event.full_screen_text);
  add(SilentModeEvent::kFullScreenDetail, event.full_screen_detail);
  return bag;
}

void TakeTexts(const PropertyBag& report, SilentModeEvent& event) {
  const auto text = [&](DWORD key) { return GetStringItem(report, key).value_or(u""); };
  if (event.trigger == Trigger::kProgramLaunch) event.launch_text = text(detection_key::LaunchText);
  if (event.trigger != Trigger::kFullScreen) return;
  event.full_screen_text = text(detection_key::FullScreenText);
  event.full_screen_detail = text(detection_key::FullScreenDetail);
}

}  // namespace

void SilentModeBase::Start() {
  automatic_ = Bind(id::SilentMode_AutoMode_ActiveSource, u"SilentMode_AutoMode_Active");
  manual_ = Bind(id::SilentMode_ManualMode_ActiveSource, u"SilentMode_ManualMode_Active");
  full_screen_count_ = Bind(kFullScreenCount.source, kFullScreenCount.item);
  UserElement::Start();
}

HRESULT SilentModeBase::ApplyRequest(PropertyBag& bag) {
  const std::lock_guard lock(*requests_);
  return Apply(bag);
}

HRESULT SilentModeBase::RestoreLeftOverFeatures() {
  const std::lock_guard lock(*requests_);
  if (!HasFlags()) return E_FAIL;
  if (IsAutomatic() || IsManual() || !AreFeaturesSwitchedOff(provider())) return S_OK;
  HRESULT answer = S_OK;
  if (!RestoreAsTheModeEnds(answer)) {
    // The restart ended the automatic side, and this was its end. It stays on, as any end of it
    // that is not done does, and its next end tries again.
    if (const HRESULT paused = SetScheduledJobsPaused(PauseReason::kAutomatic); Failed(paused)) {
      trace::Error("cannot pause the jobs: {}", trace::Code{paused});
    }
    if (Failed(provider().SetSilentModeAutoActive(true))) trace::Error("cannot set the flag");
  }
  return answer;
}

bool SilentModeBase::RestoreAsTheModeEnds(HRESULT& answer) {
  const Restored restored = RestoreFeatureSwitches(provider());
  answer = restored.answer;
  if (!restored.released) {
    trace::Error("gamer mode stays on short of a restore: {}", trace::Code{answer});
  }
  return restored.released;
}

void SilentModeBase::Show(bool on, const Permissions& permissions) {
  SetPermissionsForAll(permissions);
  data().SetDword(key::Value, on);
  data().SetDword(key::UiKind, kUiKind);
}

HRESULT SilentModeBase::Store(DWORD source_id, PropertyBag& bag) {
  const Ref<ElementImpl> source = provider().GetElement(source_id);
  if (!source) return E_FAIL;
  const HRESULT stored = source->ApplyRequest(bag);
  source->Refresh();
  return stored;
}

HRESULT SilentModeBase::PostSilentModeEvent(const SilentModeEvent& event) const {
  Ref<IGlobalEvents> events;
  if (const Result created = CreateGlobalEventObject(events); Failed(created)) {
    return ResultToHResult(created);
  }
  if (!events->IsReady()) return E_INVALIDARG;
  Ref<IGlobalEventSender> sender;
  events->GetSender(sender);
  if (!sender) return E_OUTOFMEMORY;
  return sender->Post({.id = SilentModeEvent::kId, .data = ToBag(id(), event)});
}

HRESULT ElementSilentMode::ComputeData() {
  Show(IsAutomatic() || IsManual(), {.options = 1});
  data().Set(kManualOrFullScreenKey, IsManual() || (IsAutomatic() && FullScreenCount() != 0));
  return S_OK;
}

void ElementSilentModeAuto::Start() {
  counts_.clear();
  for (const Count& count : kCounts) counts_.push_back(Bind(count.source, count.item));
  SilentModeBase::Start();
}

HRESULT ElementSilentModeAuto::ComputeData() {
  bool detected = false;
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    const std::int32_t count = CountOf(counts_[i]);
    data().Set(kCounts[i].key, count);
    detected |= count > 0;
  }
  Show(IsAutomatic() || detected);
  return S_OK;
}

HRESULT ElementSilentModeAuto::Apply(PropertyBag& bag) {
  bool active = false;
  ZV_RETURN_IF_FAILED(HandleAutoModeRequest(bag, active));
  if (!active) return EndAutomaticSide();
  ZV_RETURN_IF_FAILED(PauseForAutomaticSide());
  return provider().SetSilentModeAutoActive(true);
}

HRESULT ElementSilentModeAuto::PauseForAutomaticSide() {
  if (IsAutomatic() || IsManual()) return S_OK;
  return SetScheduledJobsPaused(PauseReason::kAutomatic);
}

HRESULT ElementSilentModeAuto::EndAutomaticSide() {
  HRESULT answer = S_OK;
  if (!IsManual()) {
    if (!RestoreAsTheModeEnds(answer)) return answer;
    if (IsAutomatic()) ZV_RETURN_IF_FAILED(SetScheduledJobsPaused(std::nullopt));
  }
  const HRESULT cleared = provider().SetSilentModeAutoActive(false);
  return Failed(cleared) ? cleared : answer;
}

HRESULT ElementSilentModeAuto::HandleAutoModeRequest(const PropertyBag& report, bool& active) {
  const Request request{report};
  if (const HRESULT checked = CheckIsSet(request); Failed(checked)) return checked;
  if (!HasFlags()) return E_FAIL;

  SilentModeEvent event;
  if (request.value) {
    event.notify = event.rising = active = request.value == 1u;
    if (!active) ClearCounts();
  } else {
    active = UpdateDetectionCounts(report, event);
  }
  return PostSilentModeEvent(event);
}

void ElementSilentModeAuto::ClearCounts() {
  for (const Count& count : kCounts) {
    if (Failed(provider().SetElementInt(count.source, 0))) trace::Error("{} stays", count.item);
  }
}

bool ElementSilentModeAuto::UpdateDetectionCounts(const PropertyBag& report,
                                                  SilentModeEvent& event) {
  bool detected = false;
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    const Count& count = kCounts[i];
    const std::int64_t earlier = CountOf(counts_[i]);
    const auto change = report.Get<std::int32_t>(count.key);
    const std::int32_t now = std::clamp<std::int64_t>(earlier + change.value_or(0), 0, INT32_MAX);
    if (change && Succeeded(provider().SetElementInt(count.source, now))) {
      event.rising = now > earlier;
      event.trigger = count.trigger;
      TakeTexts(report, event);
    }
    detected |= now > 0;
    event.notify |= now > 0 && count.trigger != Trigger::kFullScreen;
  }
  if (event.trigger == Trigger::kFullScreen) event.notify = event.rising || IsManual();
  return detected;
}

HRESULT ElementSilentModeManual::ComputeData() {
  Show(IsManual());
  data().SetDword(key::DefaultValue, 0);
  return S_OK;
}

HRESULT ElementSilentModeManual::Apply(PropertyBag& bag) {
  const Request request{bag};
  if (const HRESULT checked = CheckIsSet(request); Failed(checked)) return checked;
  if (!request.value || !IsModeValue(*request.value)) return E_INVALIDARG;
  // The jobs are switched before these two are read, so a request that fails on one looks first.
  if (!HasAutomaticFlag() || !HasFullScreenCount()) return E_FAIL;
  if (request.value == 1u) return SwitchManualSide(request, bag);

  // The stored flag stays set until after the restore, for as long as a feature may be off, and
  // all of the side with it when the mode cannot let go of what it holds.
  HRESULT answer = S_OK;
  if (!IsAutomatic() && !RestoreAsTheModeEnds(answer)) return answer;
  const HRESULT cleared = SwitchManualSide(request, bag);
  return Failed(cleared) ? cleared : answer;
}

HRESULT ElementSilentModeManual::SwitchManualSide(const Request& request, PropertyBag& bag) {
  // When manual mode ends, the pause passes to the automatic side if that is on.
  const HRESULT paused = SetScheduledJobsPaused(
      request.WantsOn() ? PauseReason::kManual : AutomaticPauseIf(IsAutomatic()));
  if (Failed(paused)) return paused;

  const bool on = request.value == 1u;
  const HRESULT posted = PostSilentModeEvent(
      {.notify = on || FullScreenCount() > 0, .trigger = Trigger::kManualSet, .rising = on});
  if (Failed(posted)) trace::Error("cannot announce manual mode: {}", trace::Code{posted});
  return Store(id::SilentMode_ManualMode_ActiveSource, bag);
}

}  // namespace zv
