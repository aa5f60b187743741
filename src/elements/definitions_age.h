// The health of the virus definitions, which follows from their age. It cannot be ignored.
#pragma once

#include "src/elements/element_feature.h"

namespace zv {

// Shows the date of the definitions.
class ElementDefsDate : public ElementFeature {
 public:
  using ElementFeature::ElementFeature;

 protected:
  void Start() override;
  HRESULT ComputeData() override;
  void FillUserClassData() override;
  DWORD ComputeStatus() override;

 private:
  Ref<DataEvent> definitions_date_;
  Ref<DataEvent> grace_;
};

// Shows the moment from which they count as current, with the same status.
class ElementDefsLastEffective final : public ElementDefsDate {
 public:
  using ElementDefsDate::ElementDefsDate;

  HRESULT ApplyRequest(PropertyBag& /*bag*/) override { return E_NOTIMPL; }

 private:
  HRESULT ComputeData() override;
  void FillUserClassData() override;
};

}  // namespace zv
