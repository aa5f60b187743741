#include "src/elements/user_element.h"

#include "src/sources/agg_ignore_health.h"

namespace zv {

void UserElement::BindStandardUserItem() {
  standard_user_item_ = Bind(id::AllowNonAdminSource, u"AllowNonAdmin");
}

void UserElement::SetPermissionsIfAllowed(const Permissions& permissions) {
  SetPermissions(permissions, StandardUsersAllowed() ? std::optional(permissions) : std::nullopt);
}

void UserElement::AddIgnoreHealthChild() {
  const auto child = AggIgnoreHealth::Create(provider(), id());
  if (!AddChild(child)) return;
  ignore_child_ = child;
  ignore_item_ = Bind(0, child->descriptor().name);
}

void UserElement::SetIgnoreHealth() {
  if (ignore_item_) data().SetDword(key::IgnoreHealth, ignore_item_->GetDword());
}

}  // namespace zv
