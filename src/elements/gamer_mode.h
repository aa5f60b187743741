// Gamer mode: silent mode that also switches the chosen protection features off. They go off with
// whichever side begins, and come back when the last one ends.
#pragma once

#include "platform/kq/lock_order.h"
#include "src/elements/feature_switches.h"
#include "src/elements/silent_mode.h"

namespace zv {

class ElementGamerModeAuto final : public ElementSilentModeAuto {
 public:
  using ElementSilentModeAuto::ElementSilentModeAuto;

 private:
  HRESULT Apply(PropertyBag& bag) override;
};

class ElementGamerModeManual final : public ElementSilentModeManual {
 public:
  using ElementSilentModeManual::ElementSilentModeManual;

 private:
  HRESULT Apply(PropertyBag& bag) override;
};

// Whether one group is switched off. While the mode is on, a change takes effect at once.
class ElementGamerModeOption final : public SilentModeBase {
 public:
  ElementGamerModeOption(ElementDescriptor descriptor, std::shared_ptr<RequestMutex> requests,
                         FeatureGroup group)
      : SilentModeBase(std::move(descriptor), std::move(requests)), group_(group) {}

 private:
  void Start() override;
  HRESULT ComputeData() override;
  HRESULT Apply(PropertyBag& bag) override;

  const FeatureGroup group_;
  Ref<DataEvent> option_;
};

// For the start of the service: SilentModeBase::RestoreLeftOverFeatures, by the summary element.
HRESULT RestoreGamerModeAtStart(ElementProvider& provider);

}  // namespace zv
