// A link or command that the client runs when the user picks it. It takes no writes.
#pragma once

#include "src/elements/user_element.h"

namespace zv {

class ElementLink : public UserElement {
 public:
  using UserElement::UserElement;

  HRESULT ApplyRequest(PropertyBag& /*bag*/) override { return E_NOTIMPL; }

 protected:
  struct LinkValue {
    StringObject text;
    std::optional<StringObject> arguments;  // For key::Action, which is then a program.
  };

  void Start() override;
  HRESULT ComputeData() override;

  // What stands under key::Action or one of the link keys, for a link without an action id.
  virtual std::optional<LinkValue> GetLinkValue(DWORD data_key);

  const Ref<DataEvent>& usable_item() const { return usable_item_; }
  const Ref<DataEvent>& texts_item() const { return texts_item_; }

 private:
  Ref<DataEvent> BindIfNamed(DWORD source_id, TextView name);
  void SetTarget();

  Ref<DataEvent> usable_item_;
  Ref<DataEvent> texts_item_;
};

}  // namespace zv
