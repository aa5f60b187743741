#include "src/elements/element_online_account.h"

#include "sdk/zvDataPr/action_ids.h"

namespace zv {
namespace {

constexpr DWORD kAccountKey = 2001;

}  // namespace

void ElementOnlineAccount::Start() {
  account_ = Bind(id::OnlineAccountSource, u"TessanAccount");
  UserElement::Start();
}

HRESULT ElementOnlineAccount::ComputeData() {
  SetPermissionsForAll({.set = 1, .launch = 1});
  PropertyBag records;
  if (const auto account = account_ ? account_->GetStringObject() : std::nullopt) {
    records.Set(id::OnlineAccount, PropertyBag{{kAccountKey, *account}});
  }
  data().Set(key::Value, std::move(records));
  data().SetDword(key::Action, action::ToggleOff);
  return S_OK;
}

}  // namespace zv
