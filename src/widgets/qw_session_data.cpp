#include "src/widgets/qw_session_data.h"

#include "platform/kq/result.h"
#include "platform/os/trace.h"
#include "sdk/suite/widget_settings.h"
#include "sdk/zvDataPr/element_ids.h"
#include "sdk/zvDataPr/keys.h"
#include "src/common/siblings.h"

namespace zv {

HRESULT QW_SessionData::Load() {
  if (loaded_) return S_OK;
  Ref<IElementData> records;
  ZV_RETURN_IF_FAILED(GetElementFromHost(id::OnlineAccount, kWidgetElementWait, records, &abort_));

  const auto changes = LockChanges();
  if (loaded_) return S_OK;
  records_.Store(records);
  SessionRecord record;
  LoadConfig(record);
  ZV_RETURN_IF_FAILED(LoadPersisted(widget_id_, record));
  record.data_ttl = record.frequency;
  Replace(std::move(record));
  loaded_ = true;
  return S_OK;
}

void QW_SessionData::LoadConfig(SessionRecord& record) const {
  const auto settings = GetHostComponent<IWidgetSettings>(kWidgetSettingsComponent);
  Ref<ISettingsKey> key;
  if (!settings || Failed(settings->OpenKey(WidgetSettingsPath(widget_id_), key))) {
    return trace::Warning("widget {} has no settings", widget_id_);
  }
  const auto read = [&](TextView name, DWORD fallback) {
    DWORD value = 0;
    return Succeeded(key->GetDword(name, value)) ? value : fallback;
  };
  record.frequency = static_cast<std::int32_t>(read(u"Frequency", 0));
  record.auth_failures_max = read(u"AuthFailuresMax", SessionRecord::kDefaultAuthFailuresMax);
  record.auth_retry_delay_secs =
      read(u"AuthRetryDelaySecs", SessionRecord::kDefaultAuthRetryDelaySecs);
}

HRESULT QW_SessionData::LoadPersisted(DWORD widget_id, SessionRecord& record) const {
  const auto records = records_.Load();
  if (!records) return E_FAIL;
  PropertyBag request;
  OptionalBag reply;
  ZV_RETURN_IF_FAILED(records->ExecuteAction(widget_op::GetFullRecords, &request, &reply));
  const auto* accounts = reply ? reply->Find<PropertyBag>(key::Value) : nullptr;
  const auto* account = accounts ? accounts->Find<PropertyBag>(widget_id) : nullptr;
  if (account) record.FromBag(*account);
  return S_OK;
}

SessionRecord QW_SessionData::Get() const {
  const std::lock_guard lock(record_mutex_);
  return record_;
}

void QW_SessionData::Replace(SessionRecord record) {
  const std::lock_guard lock(record_mutex_);
  record_ = std::move(record);
}

HRESULT QW_SessionData::Save(const SessionRecord& record, const ChangeLock& /*lock*/) {
  if (!loaded_) return E_FAIL;
  Replace(record);
  PropertyBag request = record.ToBag(widget_id_);
  const HRESULT stored = records_.Load()->ExecuteAction(op::Set, &request, nullptr);
  if (Failed(stored)) trace::Error("widget {} is not saved: {}", widget_id_, trace::Code{stored});
  return stored;
}

HRESULT QW_SessionData::ForgetPassword(const ChangeLock& /*lock*/) {
  if (!loaded_) return S_OK;
  SessionRecord record = Get();
  record.password.clear();
  Replace(std::move(record));
  PropertyBag request{{account_key::Widget, widget_id_}};
  return records_.Load()->ExecuteAction(widget_op::SignOut, &request, nullptr);
}

}  // namespace zv
