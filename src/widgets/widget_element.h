// What all widget elements share: their waits end when the cache lets go of them.
#pragma once

#include "src/client/element_base.h"

namespace zv {

class WidgetElement : public ElementBase {
 public:
  using ElementBase::ElementBase;

  HRESULT UnsubscribeFromService() override {
    closing_.Set();
    return ElementBase::UnsubscribeFromService();
  }

 protected:
  const os::Event& closing() const { return closing_; }

  // The element's data without what a widget's GetData adds to it.
  PropertyBag OwnData() const { return CurrentData(LockData()); }

 private:
  os::Event closing_;
};

}  // namespace zv
