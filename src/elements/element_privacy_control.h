// Leads to the options of privacy control while that is on, and else to the family-safety login.
#pragma once

#include "src/elements/element_link.h"

namespace zv {

class ElementPrivacyControl final : public ElementLink {
 public:
  explicit ElementPrivacyControl(ElementDescriptor descriptor);

  HRESULT ApplyRequest(PropertyBag& bag) override {
    return Forward(descriptor().source_id, bag, kNotHandled);
  }

 private:
  HRESULT ComputeData() override;
};

}  // namespace zv
