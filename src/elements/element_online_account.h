// Hands the user's online account to the client, in the form in which its account store expects it.
#pragma once

#include "src/elements/user_element.h"

namespace zv {

class ElementOnlineAccount final : public UserElement {
 public:
  using UserElement::UserElement;

 private:
  void Start() override;
  HRESULT ComputeData() override;

  Ref<DataEvent> account_;
};

}  // namespace zv
