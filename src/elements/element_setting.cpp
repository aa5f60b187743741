#include "src/elements/element_setting.h"

namespace zv {

void ElementSetting::Start() {
  source_item_ = Bind(descriptor().source_id, descriptor().name);
  BindStandardUserItem();
  UserElement::Start();
}

HRESULT ElementSetting::ApplyRequest(PropertyBag& bag) {
  const DWORD target = descriptor().request_target;
  return Forward(target != kNone ? target : descriptor().source_id, bag, kNotHandled);
}

HRESULT ElementSetting::ComputeData() {
  if (!source_item_) return E_FAIL;
  data().Clear();
  FillUserClassData();
  data().Set(key::Value, source_item_->GetValue());
  SetUnlessNone(key::DefaultValue, descriptor().default_value);
  SetUnlessNone(key::UiKind, descriptor().ui_kind);
  SetUnlessNone(key::Action, descriptor().action_id);
  return S_OK;
}

void ElementSetting::FillUserClassData() {
  const Permissions full{.set = 1,
                         .options = GrantIf(descriptor().ui_kind != kNone),
                         .launch = GrantIf(descriptor().action_id != kNone)};
  const Permissions restricted{.set = GrantIf(descriptor().standard_user_write)};
  SetPermissions(full, StandardUsersAllowed() ? full : restricted);
}

}  // namespace zv
