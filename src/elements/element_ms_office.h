// Whether the suite's plug-in for Microsoft Office is registered, and the switch for that. It keeps
// no state: the registry is read at every computation.
#pragma once

#include "platform/kq/lock_order.h"
#include "src/elements/element_feature.h"

namespace zv {

class ElementMSOffice final : public ElementFeature {
 public:
  using ElementFeature::ElementFeature;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  HRESULT ComputeData() override;
  HRESULT SetRegistration(bool on);

  RankedMutex<LockRank::kBackEndCall> registration_mutex_{
      "ElementMSOffice's switch lock"};  // Two switches at once would leave a mixture of keys.
};

}  // namespace zv
