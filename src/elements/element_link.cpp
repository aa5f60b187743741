#include "src/elements/element_link.h"

namespace zv {

void ElementLink::Start() {
  usable_item_ = BindIfNamed(descriptor().source_id, descriptor().name);
  texts_item_ = BindIfNamed(descriptor().second_source_id, descriptor().second_source_item);
  UserElement::Start();
}

Ref<DataEvent> ElementLink::BindIfNamed(DWORD source_id, TextView name) {
  return source_id == kNone || name.empty() ? nullptr : Bind(source_id, name);
}

HRESULT ElementLink::ComputeData() {
  const DWORD usable = DwordOf(usable_item_, 1);
  if (usable_item_) data().SetDword(key::Value, usable);

  const bool launches = (descriptor().action_id != kNone || texts_item_) && usable == 1;
  const auto options = GrantIf(descriptor().link_ui_kind != kNone);
  SetPermissions({.options = options, .launch = GrantIf(launches)},
                 Permissions{.options = options,
                             .launch = GrantIf(launches && descriptor().standard_user_action)});
  SetUnlessNone(key::UiKind, descriptor().link_ui_kind);
  SetTarget();
  return S_OK;
}

void ElementLink::SetTarget() {
  if (descriptor().action_id != kNone) return data().SetDword(key::Action, descriptor().action_id);
  for (const DWORD key : {key::Action, key::Link, key::LinkWithLanguage, key::LinkWithParameters}) {
    const auto link = GetLinkValue(key);
    if (!link) continue;
    data().Set(key, link->text);
    if (key == key::Action && link->arguments) data().Set(key::ProgramArguments, *link->arguments);
    return;
  }
}

std::optional<ElementLink::LinkValue> ElementLink::GetLinkValue(DWORD data_key) {
  if (!texts_item_ || data_key == key::Action) return std::nullopt;
  if (auto text = texts_item_->GetStringObject()) return LinkValue{std::move(*text)};
  return std::nullopt;
}

}  // namespace zv
