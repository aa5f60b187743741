// What the user allows the suite to send to its maker.
#pragma once

#include "src/elements/element_setting.h"

namespace zv {

// A write goes to everything that submits. Only the stored value decides the result.
class ElementSubmission final : public ElementSetting {
 public:
  using ElementSetting::ElementSetting;

  HRESULT ApplyRequest(PropertyBag& bag) override;
};

// Its value lives in the error-submission component alone, which announces no changes.
class ElementQualityConsent final : public ElementSetting {
 public:
  using ElementSetting::ElementSetting;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  HRESULT ComputeData() override;
};

}  // namespace zv
