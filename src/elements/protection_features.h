// The main protection switches. Auto-protect, the shields and download advice depend on each other:
// the last two go off and come back with the first, and switching one of them on switches it on.
#pragma once

#include "src/elements/element_feature.h"
#include "src/elements/element_setting.h"

namespace zv {

class ElementAP final : public ElementFeature {
 public:
  using ElementFeature::ElementFeature;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  void Start() override;
  HRESULT ComputeData() override;
  void OnDataChanged(DataEvent& event) override;
  void FillUserClassData() override;
  void SetUiKind() override;

  Ref<DataEvent> reboot_required_;
  Ref<DataEvent> raw_state_;
};

class ElementShields final : public ElementFeature {
 public:
  using ElementFeature::ElementFeature;

  HRESULT ApplyRequest(PropertyBag& bag) override;
};

class ElementDownloadAdvisor final : public ElementSetting {
 public:
  using ElementSetting::ElementSetting;

  HRESULT ApplyRequest(PropertyBag& bag) override;
};

// Protection from the start of the system: 0 off, 1 on, 2 with auto-protect loaded as early as
// well.
class ElementBootTimeProtection final : public UserElement {
 public:
  using UserElement::UserElement;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  void Start() override;
  HRESULT ComputeData() override;

  Ref<DataEvent> enabled_;
  Ref<DataEvent> system_start_;
  Ref<DataEvent> reboot_required_;
};

// Takes the streaming job along, and switching off also the one-time download.
class ElementAutoUpdate final : public ElementFeature {
 public:
  using ElementFeature::ElementFeature;

  HRESULT ApplyRequest(PropertyBag& bag) override;
};

// On only while both browsers are protected.
class ElementBrowserProtection final : public ElementFeature {
 public:
  using ElementFeature::ElementFeature;

 private:
  void Start() override;
  HRESULT ComputeData() override;
  DWORD ComputeStatus() override;

  Ref<DataEvent> second_browser_;
};

// Its value comes from another provider module, which also carries out its actions.
class ElementPhishing final : public ElementFeature {
 public:
  using ElementFeature::ElementFeature;

 private:
  HRESULT ComputeData() override;
  DWORD ComputeStatus() override;
  void SetUiKind() override;
};

// Has no value, and cannot be switched, while no definitions are installed.
class ElementSpywareAll final : public ElementFeature {
 public:
  using ElementFeature::ElementFeature;

 private:
  void Start() override;
  HRESULT ComputeData() override;

  Ref<DataEvent> definitions_date_;
};

}  // namespace zv
