// One setting. It shows an item of its source, be that a DWORD, a time or a text, and hands every
// request to that source unchanged.
#pragma once

#include "src/elements/user_element.h"

namespace zv {

class ElementSetting : public UserElement {
 public:
  using UserElement::UserElement;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 protected:
  void Start() override;
  HRESULT ComputeData() override;
  virtual void FillUserClassData();

  // Null when the source does not produce an item of this element's name.
  const Ref<DataEvent>& source_item() const { return source_item_; }

 private:
  Ref<DataEvent> source_item_;
};

}  // namespace zv
