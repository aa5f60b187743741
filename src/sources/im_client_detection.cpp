#include "src/sources/im_client_detection.h"

#include "platform/kq/error_report.h"
#include "platform/os/trace.h"
#include "sdk/zvDataPr/element_ids.h"
#include "sdk/zvDataPr/keys.h"
#include "src/common/siblings.h"

namespace zv {

IMClientDetection::IMClientDetection()
    : silent_mode_{id::SilentMode, 0},
      protection_{id::IM, 1},
      timer_("zvDataPr_IM", [this](const os::Event& stop) { Guarded([&] { OnTimer(stop); }); }) {}

void IMClientDetection::Evaluate() {
  const std::lock_guard lock(mutex_);
  if (!ConditionsHold()) {
    armed_ = false;
    timer_.Cancel();
  } else if (!armed_) {
    armed_ = timer_.Start(kDelay);
  }
}

void IMClientDetection::Stop() {
  timer_.Stop();
  // Ended after the lock, since an unsubscription waits for a call under way, which takes it.
  for (Watched* watched : {&silent_mode_, &protection_}) {
    ElementSubscription ended;
    const std::lock_guard lock(mutex_);
    ended = std::move(watched->subscription);
    watched->element = nullptr;
  }
  provider_ = nullptr;
}

void IMClientDetection::OnTimer(const os::Event& stop) {
  if (stop.IsSet()) return;
  Subscribe();
  {
    const std::lock_guard lock(mutex_);
    ReadValues();
    armed_ = ConditionsHold();
    if (!armed_) return;
  }
  if (!config_) {
    CreateObjectFromModule(ModuleFolder::kInstallation, kImConfigModule, kImConfigClass, config_);
  }
  if (config_) {
    config_->DetectClients();
  } else {
    trace::Error("there is no messenger module");
  }
}

// Follows each element that it does not follow yet.
void IMClientDetection::Subscribe() {
  {
    const std::lock_guard lock(mutex_);
    if (silent_mode_.subscription && protection_.subscription) return;
  }
  if (!provider_ && Failed(CreateDataProviderObject(provider_))) return;
  const DWORD ids[] = {silent_mode_.id, protection_.id};
  Ref<IElementData> elements[std::size(ids)];
  if (const HRESULT read = provider_->GetElements(ids, std::size(ids), elements); Failed(read)) {
    trace::Error("cannot follow the messenger settings: {}", trace::Code{read});
    return;
  }
  Watched* const watched[] = {&silent_mode_, &protection_};
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    {
      const std::lock_guard lock(mutex_);
      if (watched[i]->subscription || !elements[i]) continue;
    }
    if (Failed(elements[i]->Subscribe(this, 0))) continue;
    ElementSubscription subscription(elements[i], this);
    const std::lock_guard lock(mutex_);
    watched[i]->element = elements[i];
    watched[i]->subscription = std::move(subscription);
  }
}

void IMClientDetection::OnElementDataChanged(Cookie /*cookie*/) {
  {
    const std::lock_guard lock(mutex_);
    ReadValues();
  }
  Guarded([&] { Evaluate(); });
}

void IMClientDetection::ReadValues() {
  for (Watched* watched : {&silent_mode_, &protection_}) {
    PropertyBag data;
    if (watched->element) watched->element->GetData(data);
    watched->value = data.GetDword(key::Value).value_or(watched->value);
  }
}

bool IMClientDetection::ConditionsHold() const {
  return protection_.value == 1 && silent_mode_.value == 0;
}

}  // namespace zv
