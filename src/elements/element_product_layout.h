// Describes the product for the user interface's layout, as it was when the element started.
#pragma once

#include "src/elements/user_element.h"

namespace zv {

class ElementProductLayout final : public UserElement {
 public:
  using UserElement::UserElement;

 private:
  void Start() override;
  HRESULT ComputeData() override;

  void ReadProductName();
  void ReadPartnerOffer();

  Ref<DataEvent> product_type_;
  StringObject product_name_;
  DWORD offer_enabled_ = 0;
  std::optional<StringObject> offer_address_;
};

}  // namespace zv
