// The account records: what the two account widgets keep for the current user, in memory and under
// his SID in the settings store. A password passes from one widget to the other through here, and
// stays in memory. Any thread may call; listeners run on the thread that changed a record.
#pragma once

#include <map>

#include "platform/kq/lock_order.h"
#include "sdk/zvDataPr/element_ids.h"
#include "src/widgets/account_record.h"
#include "src/widgets/widget_element.h"

namespace zv {

class QW_ElementTessanAccount final : public WidgetElement {
 public:
  using WidgetElement::WidgetElement;

  HRESULT GetData(PropertyBag& out) override;
  HRESULT ExecuteAction(DWORD type, PropertyBag* arguments, OptionalBag* out) override;

 private:
  bool Load(const PropertyBag& bag, bool pushed, const DataLock& lock) override;

  HRESULT BuildRecordsBag(AccountRecord::Form form, PropertyBag& out);
  HRESULT StoreRecord(DWORD widget_id, const PropertyBag& values);
  HRESULT ResetRecord(DWORD widget_id);

  // With the records lock held.
  HRESULT LoadRecords();
  HRESULT OpenRecordKey(DWORD widget_id, zvSettingsHelper& key) const;

  // The suite account that the service names, shown for a record without a name. Under the data
  // lock.
  std::optional<StringObject> account_id_;

  RankedMutex<LockRank::kAccountRecords> records_mutex_{"the account records"};
  std::map<DWORD, AccountRecord> records_{{id::FamilyAccount, {}}, {id::BackupAccount, {}}};
  bool records_loaded_ = false;
};

}  // namespace zv
