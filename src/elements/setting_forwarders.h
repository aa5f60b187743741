// Settings whose writes go further than their source, or elsewhere. A step that follows the
// source's write never undoes it.
#pragma once

#include "src/elements/element_setting.h"

namespace zv {

// Writes go to the instant-messenger module, which stores the value that is shown.
class ElementIM final : public ElementSetting {
 public:
  using ElementSetting::ElementSetting;

  HRESULT ApplyRequest(PropertyBag& bag) override;
};

// Resets the firewall, and then tells the home network.
class ElementFWReset final : public ElementSetting {
 public:
  using ElementSetting::ElementSetting;

  HRESULT ApplyRequest(PropertyBag& bag) override;
};

// The response to low risks, which the anti-virus engine and the firewall both follow.
class ElementLowRisk final : public ElementSetting {
 public:
  using ElementSetting::ElementSetting;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  void FillUserClassData() override;
};

class ElementCloudScan final : public ElementSetting {
 public:
  using ElementSetting::ElementSetting;

  HRESULT ApplyRequest(PropertyBag& bag) override { return Forward(descriptor().source_id, bag); }
};

// 0 leaves the number of threads of a manual scan to the engine.
class ElementScanThreads final : public ElementSetting {
 public:
  using ElementSetting::ElementSetting;

  HRESULT ApplyRequest(PropertyBag& bag) override;
};

// The user's choice of streamed definitions, which switches the streaming job.
class ElementStreamingUser final : public ElementSetting {
 public:
  using ElementSetting::ElementSetting;

  HRESULT ApplyRequest(PropertyBag& bag) override;
};

// A job's switch or, with a bit mask, those bits of the job's options.
class ElementJob final : public ElementSetting {
 public:
  explicit ElementJob(ElementDescriptor descriptor);

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  HRESULT ComputeData() override;
};

// Its action depends on whether the product has a list of things to fix.
class ElementFixWizard final : public ElementSetting {
 public:
  using ElementSetting::ElementSetting;

 private:
  void Start() override;
  HRESULT ComputeData() override;
  void FillUserClassData() override;

  DWORD action_id_ = descriptor().action_id;
};

}  // namespace zv
