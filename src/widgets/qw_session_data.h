// The one session of an account widget: loaded once, from the widget settings and the account
// records, and saved to the records after every change. Callers work on a copy. Any thread may
// call.
#pragma once

#include <atomic>

#include "platform/kq/lock_order.h"
#include "sdk/zvDataPr/data_provider.h"
#include "src/widgets/session_record.h"

namespace zv {

// How long a widget waits for another element.
inline constexpr Duration kWidgetElementWait = 180000ms;

class QW_SessionData {
 public:
  // `abort` ends the wait for the account records.
  QW_SessionData(DWORD widget_id, const os::Event& abort) : widget_id_(widget_id), abort_(abort) {}

  // Does nothing once it has succeeded.
  HRESULT Load();

  // Never waits for a change under way, so the records' listeners may call it.
  SessionRecord Get() const;

  // Held from a Get to the Save of that copy, it keeps other changes from coming in between. Never
  // across a request to the server. It comes before the lock of the account records.
  using ChangeLock = std::unique_lock<RankedMutex<LockRank::kWidgetChange>>;
  [[nodiscard]] ChangeLock LockChanges() { return ChangeLock(change_mutex_); }

  // The session is replaced even when the records cannot be written.
  HRESULT Save(const SessionRecord& record, const ChangeLock& lock);

  // Drops the password, here and in the records, without writing to the store.
  HRESULT ForgetPassword(const ChangeLock& lock);

  // Another widget's session, as far as the records hold it.
  HRESULT LoadPersisted(DWORD widget_id, SessionRecord& record) const;

 private:
  void LoadConfig(SessionRecord& record) const;
  void Replace(SessionRecord record);

  const DWORD widget_id_;
  const os::Event& abort_;

  // Not the data provider, which would keep the cache, and with it this widget, alive for good.
  SharedRef<IElementData> records_;

  RankedMutex<LockRank::kWidgetChange> change_mutex_{"a widget session's change lock"};
  std::atomic<bool> loaded_ = false;

  mutable LeafMutex record_mutex_{"a widget session's record"};
  SessionRecord record_;
};

}  // namespace zv
