// What Windows and the maker's other products are set to.
#pragma once

#include "src/elements/element_feature.h"
#include "src/elements/element_link.h"
#include "src/elements/element_setting.h"

namespace zv {

// Automatic updates, which are healthy only when they are installed without asking.
class ElementWindowsUpdate final : public ElementFeature {
 public:
  using ElementFeature::ElementFeature;

 private:
  HRESULT ComputeData() override;
  void FillUserClassData() override;
  DWORD ComputeStatus() override;

  DWORD option() const;
};

// The Windows Firewall's switch. It also records, and shows, that the user has decided about it.
class ElementWindowsFirewall final : public ElementSetting {
 public:
  using ElementSetting::ElementSetting;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  void Start() override;
  HRESULT ComputeData() override;

  Ref<DataEvent> configured_;
};

// The login page of the parental-control product, which can be opened while that is installed.
class ElementGardlet final : public ElementLink {
 public:
  using ElementLink::ElementLink;

 private:
  HRESULT ComputeData() override;
};

}  // namespace zv
