// The switch by which the listed jobs wait while the machine runs on its battery.
#pragma once

#include "platform/kq/lock_order.h"
#include "src/elements/user_element.h"

namespace zv {

class ElementPowerSavingMode final : public UserElement {
 public:
  using UserElement::UserElement;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  void Start() override;
  HRESULT ComputeData() override;

  // Both need `request_mutex_`. Only a list that cannot be read is a failure.
  bool LoadJobList();
  HRESULT MarkJobs(bool on);

  Ref<DataEvent> enabled_;

  RequestMutex request_mutex_{
      "power-saving mode's request lock"};  // Keeps the jobs' marks and the setting in step.
  std::optional<std::vector<Guid>> jobs_;   // Read once in a run of the service.
};

}  // namespace zv
