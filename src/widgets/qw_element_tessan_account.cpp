#include "src/widgets/qw_element_tessan_account.h"

#include "platform/kq/result.h"
#include "platform/os/text.h"
#include "sdk/zvDataPr/keys.h"
#include "sdk/zvDataPr/widgets.h"
#include "src/common/bag_text.h"
#include "src/common/current_user.h"

namespace zv {
namespace {

constexpr Duration kSettingsWait = 30000ms;

}  // namespace

bool QW_ElementTessanAccount::Load(const PropertyBag& bag, bool pushed, const DataLock& lock) {
  if (!ElementBase::Load(bag, pushed, lock)) return false;
  const PropertyBag data = CurrentData(lock);
  const auto* accounts = data.Find<PropertyBag>(key::Value);
  const auto* own = accounts ? accounts->Find<PropertyBag>(id::OnlineAccount) : nullptr;
  // Every load replaces it, also with none: the service may stop naming one.
  account_id_ = own ? GetStringObjectItem(*own, account_key::Name) : std::nullopt;
  return true;
}

HRESULT QW_ElementTessanAccount::GetData(PropertyBag& out) {
  return Guarded(E_OUTOFMEMORY, [&] {
    const HRESULT built = BuildRecordsBag(AccountRecord::Form::kPublic, out);
    return Succeeded(built) ? UnlessLost(built) : built;
  });
}

HRESULT QW_ElementTessanAccount::ExecuteAction(DWORD type, PropertyBag* arguments,
                                               OptionalBag* out) {
  return Guarded(E_OUTOFMEMORY, [&] {
    if (type == widget_op::GetFullRecords && out) {
      PropertyBag records;
      const HRESULT built = BuildRecordsBag(AccountRecord::Form::kFull, records);
      if (Succeeded(built)) *out = std::move(records);
      return built;
    }
    if (type != op::Set && type != widget_op::SignOut) return E_NOTIMPL;
    if (!arguments) return E_INVALIDARG;
    const DWORD widget_id = arguments->GetDword(account_key::Widget).value_or(0);
    if (type == widget_op::SignOut && widget_id == 0) return E_INVALIDARG;
    const HRESULT result =
        type == op::Set ? StoreRecord(widget_id, *arguments) : ResetRecord(widget_id);
    NotifySubscribers();
    return result;
  });
}

HRESULT QW_ElementTessanAccount::BuildRecordsBag(AccountRecord::Form form, PropertyBag& out) {
  auto data_lock = LockData();
  PropertyBag data = CurrentData(data_lock);
  const auto account_id = account_id_;
  data_lock.unlock();

  const std::lock_guard lock(records_mutex_);
  ZV_RETURN_IF_FAILED(LoadRecords());
  PropertyBag accounts;
  for (const auto& [widget_id, record] : records_) {
    PropertyBag bag = record.ToBag(form);
    if (account_id && !bag.Contains(account_key::Name)) bag.Set(account_key::Name, *account_id);
    accounts.Set(widget_id, std::move(bag));
  }
  data.Set(key::Value, std::move(accounts));
  out = std::move(data);
  return S_OK;
}

HRESULT QW_ElementTessanAccount::StoreRecord(DWORD widget_id, const PropertyBag& values) {
  if (widget_id == 0) return E_INVALIDARG;
  const std::lock_guard lock(records_mutex_);
  const auto found = records_.find(widget_id);
  if (found == records_.end()) return E_FAIL;
  // The whole record is written, so what the request leaves out must be known first.
  ZV_RETURN_IF_FAILED(LoadRecords());
  found->second.FromBag(values);
  zvSettingsHelper key;
  const HRESULT opened = OpenRecordKey(widget_id, key);
  return Failed(opened) ? opened : found->second.Save(key);
}

HRESULT QW_ElementTessanAccount::ResetRecord(DWORD widget_id) {
  const std::lock_guard lock(records_mutex_);
  const auto found = records_.find(widget_id);
  if (found == records_.end()) return E_FAIL;
  found->second.Reset();
  return S_OK;
}

HRESULT QW_ElementTessanAccount::LoadRecords() {
  if (records_loaded_) return S_OK;
  zvSettingsHelper key;
  for (auto& [widget_id, record] : records_) {
    HRESULT result = OpenRecordKey(widget_id, key);
    if (Succeeded(result)) result = record.Load(key);
    if (Failed(result)) return result;
  }
  records_loaded_ = true;
  return S_OK;
}

HRESULT QW_ElementTessanAccount::OpenRecordKey(DWORD widget_id, zvSettingsHelper& key) const {
  const Text path = Concat(kAccountRecordsKey, u"\\", GetCurrentUserSidString(), u"\\", widget_id);
  return key.OpenKey(kSettingsWait, path, zvSettingsHelper::Missing::kCreate, &closing());
}

}  // namespace zv
