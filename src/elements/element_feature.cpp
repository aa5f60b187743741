#include "src/elements/element_feature.h"

namespace zv {

void ElementFeature::Start() {
  health_item_ = provider().GetDataEvent(MakeHealthName(id()));
  AddIgnoreHealthChild();
  source_item_ = Bind(descriptor().source_id, descriptor().name);
  BindStandardUserItem();
  UserElement::Start();
  PublishHealth();
}

void ElementFeature::OnDataChanged(DataEvent& /*event*/) {
  Recompute(/*only_if_changed=*/true);
  PublishHealth();
}

void ElementFeature::Refresh() {
  Recompute(/*only_if_changed=*/false);
  PublishHealth();
}

HRESULT ElementFeature::ApplyRequest(PropertyBag& bag) {
  if (Request{bag}.operation == op::IgnoreHealth && ignore_child()) {
    return ignore_child()->ApplyRequest(bag);
  }
  return Forward(descriptor().source_id, bag);
}

HRESULT ElementFeature::ComputeData() {
  FillUserClassData();
  if (source_item_) {
    const DWORD value = source_item_->GetDword();
    data().SetDword(key::Value, value);
    if (value == kNone) {
      const auto error = provider().GetDataEvent(MakeErrorName(descriptor().source_id));
      data().SetDword(key::SourceError, DwordOf(error, 0));
    }
  }
  SetStatusKeys();
  return S_OK;
}

void ElementFeature::SetStatusKeys() {
  SetUnlessNone(key::DefaultValue, descriptor().default_value);
  const DWORD status = ComputeStatus();
  data().SetDword(key::Status, status);
  SetIgnoreHealth();
  SetUiKind();
}

void ElementFeature::FillUserClassData() {
  SetPermissionsIfAllowed(
      {.set = 1, .fix = 1, .options = 1, .ignore = descriptor().ignore_permission});
}

void ElementFeature::SetUiKind() { SetUnlessNone(key::UiKind, descriptor().ui_kind); }

DWORD ElementFeature::ComputeStatus() {
  return IsOn(source_item_) ? status::Good : descriptor().default_status;
}

void ElementFeature::PublishHealth() {
  // Stored under the lock, so that the last status wins; fired after it, so that no listener runs
  // under it.
  auto lock = LockData();
  const auto health = has_data() && health_item_ ? data().GetDword(key::Status) : std::nullopt;
  const bool fire = health && (health_item_->SetDword(*health) || AlwaysFiresHealth());
  lock.unlock();
  if (fire) health_item_->Fire();
}

}  // namespace zv
