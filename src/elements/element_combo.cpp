#include "src/elements/element_combo.h"

#include "platform/kq/result.h"
#include "sdk/zvDataPr/action_ids.h"

namespace zv {

void ElementCombo::AddStatusChild(DWORD id) {
  const bool known = std::ranges::count(status_children_, id, &StatusChild::id) > 0;
  if (known || !provider().GetEnabledElement(id)) return;
  const StatusChild child{id, provider().FindDataEvent(MakeHealthName(id)),
                          provider().FindDataEvent(MakeIgnoreHealthName(id))};
  if (!child.health || !child.ignored) return;
  Subscribe(child.ignored);
  Subscribe(child.health);
  status_children_.push_back(child);
}

void ElementCombo::AddSettingChild(TextView item, DWORD feature_id, DWORD source_id) {
  if (!provider().IsElementEnabled(feature_id)) return;
  if (auto event = Bind(source_id, item)) setting_items_.push_back(std::move(event));
}

void ElementCombo::AddControllableChild(DWORD id) {
  if (provider().IsElementEnabled(id)) controllable_ids_.push_back(id);
}

void ElementCombo::Start() {
  BindStandardUserItem();
  if (HasIgnoreHealthChild()) AddIgnoreHealthChild();
  UserElement::Start();
}

HRESULT ElementCombo::ComputeData() {
  ObjectList causes;
  const DWORD combined = CombineStatuses(causes);
  FillUserClassData();
  if (!status_children_.empty()) data().SetDword(key::Status, combined);
  data().Set(key::ChildrenStatus, std::move(causes));
  data().SetDword(key::Value, CombineValues());
  data().SetDword(key::DefaultValue, 1);
  SetIgnoreHealth();
  SetUnlessNone(key::FixAction, second_action_id_);
  SetUnlessNone(key::Action, action_id_);
  return S_OK;
}

// Where all must be well the worst status wins; where one suffices, the best.
DWORD ElementCombo::CombineStatuses(ObjectList& causes) const {
  const DWORD sticky = all_of() ? status::AtRisk : status::Warning;
  DWORD combined = status::Good;
  for (const StatusChild& child : status_children_) {
    if (child.ignored->GetDword() == 1) continue;
    const DWORD health = child.health->GetDword();
    if (health == 0) continue;  // It has published none.
    if (health == status::Pending || health == status::Unavailable) return health;
    if (health == status::Good) {
      if (all_of()) continue;
      return health;
    }
    if (combined != sticky) combined = health;
    if (!all_of() || health == status::Warning || health == status::AtRisk) {
      causes.emplace_back(child.id);
    }
  }
  return combined;
}

DWORD ElementCombo::CombineValues() const {
  const DWORD sticky = all_of() ? 0 : 1;
  DWORD combined = kNone;
  for (const auto& item : setting_items_) {
    const DWORD value = item->GetDword();
    if (value == kNone) return kNone;
    if (combined != sticky) combined = value;
  }
  return combined;
}

void ElementCombo::FillUserClassData() {
  const bool has_action = action_id_ != kNone;
  const Permissions full{
      .set = 1, .fix = 1, .launch = GrantIf(has_action), .ignore = descriptor().ignore_permission};
  const Permissions standard = StandardUsersAllowed() ? full : Permissions{.launch = 1};
  SetPermissions(full, has_action ? std::optional(standard) : std::nullopt);
}

HRESULT ElementCombo::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  if (request.operation == op::IgnoreHealth) {
    if (ignore_child()) ignore_child()->ApplyRequest(bag);
  } else if (request.operation != op::Set && request.operation != op::Fix) {
    return E_NOTIMPL;
  }
  if (request.LacksValue()) return kNotHandled;

  HRESULT result = S_OK;
  for (const DWORD id : controllable_ids_) {
    const HRESULT applied = Guarded(E_OUTOFMEMORY, [&] {
      PropertyBag passed{
          {key::Id, id}, {key::Value, request.NewValue()}, {key::Operation, *request.operation}};
      return Forward(id, passed, S_OK);
    });
    if (Failed(applied)) result = applied;
  }
  return result;
}

void ElementComboGroup::Start() {
  action_id_ = second_action_id_ = action::ShowDetails;
  AddChildren();
  ElementCombo::Start();
}

HRESULT ElementComboGroup::ComputeData() {
  ZV_RETURN_IF_FAILED(ElementCombo::ComputeData());
  data().SetDword(key::SubStatus, ComputeSubStatus());
  if (const auto ignored = GetIgnoreHealth()) data().SetDword(key::IgnoreHealth, *ignored);
  return S_OK;
}

ElementComboGroup::ElementStatus ElementComboGroup::ReadElementStatus(DWORD id) const {
  PropertyBag data;
  if (const auto element = provider().GetElement(id)) {
    element->GetData(data, user_class::FullRights);
  }
  return {data.GetDword(key::Status), data.GetDword(key::SubStatus),
          data.GetDword(key::IgnoreHealth)};
}

}  // namespace zv
