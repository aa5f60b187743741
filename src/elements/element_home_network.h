// The home-network page. It has no state to show; setting it forgets the network that was learned.
#pragma once

#include "src/elements/element_feature.h"

namespace zv {

class ElementHomeNetwork final : public ElementFeature {
 public:
  using ElementFeature::ElementFeature;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  HRESULT ComputeData() override;
};

}  // namespace zv
