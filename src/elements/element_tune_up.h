// One tune-up task: when it last ran, rated against its period. The source is the time of that run,
// the second source says whether the task is switched on. A task that is on and has never run is
// started.
#pragma once

#include "src/elements/element_feature.h"

namespace zv {

class ElementTuneUp final : public ElementFeature {
 public:
  ElementTuneUp(ElementDescriptor descriptor, DWORD period_days)
      : ElementFeature(std::move(descriptor)), period_days_(period_days) {}

 private:
  struct TaskStatus {
    DWORD status;
    DWORD sub_status;
    bool due;
  };

  void Start() override;
  HRESULT ComputeData() override;
  void OnDataChanged(DataEvent& event) override;
  bool AlwaysFiresHealth() const override { return true; }

  bool IsEnabled() const { return DwordOf(enabled_) == 1; }
  TaskStatus ComputeTaskStatus() const;
  void StartJobIfNeverRun();

  const DWORD period_days_;
  Ref<DataEvent> grace_;
  Ref<DataEvent> enabled_;
};

}  // namespace zv
