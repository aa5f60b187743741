#include "src/widgets/session_record.h"

#include <algorithm>

#include "platform/os/trace.h"
#include "src/common/bag_text.h"
#include "src/widgets/date_helper.h"

namespace zv {
namespace {

// Still protected: only the login unprotects it, and never logs it.
std::optional<Bytes> ReadProtectedPassword(const PropertyBag& account) {
  std::optional<Bytes> password = account.Get<Bytes>(account_key::Password);
  if (!password) trace::Info("the account holds no protected password");
  return password;
}

}  // namespace

bool SessionRecord::IsLockedOut() {
  const auto since = DateHelper::SecondsSince(auth_lock_until);
  if (!since) return false;
  if (*since < 0s && -*since <= std::chrono::seconds(auth_retry_delay_secs)) return true;
  auth_lock_until = {};
  auth_failed_attempts = 0;
  return false;
}

void SessionRecord::LockOutIfDue() {
  if (auth_failed_attempts < auth_failures_max) return;
  const auto end =
      DateHelper::AddSeconds(last_connection, std::chrono::seconds(auth_retry_delay_secs));
  if (!end) return trace::Error("no lock-out can begin at {}", last_connection);
  auth_lock_until = *end;
  state = WidgetState::kLockedOut;
}

std::optional<Duration> SessionRecord::RefreshDelay() const {
  if (last_connection.year == 0) return std::nullopt;
  const Duration age = DateHelper::SecondsSince(last_connection).value_or(0s);
  const Duration period = std::chrono::minutes(std::max(data_ttl, frequency));
  if (age > period) return std::nullopt;
  return period - age;
}

PropertyBag SessionRecord::ToBag(DWORD widget_id) const {
  PropertyBag bag{{account_key::Connected, connected},
                  {account_key::LockedUntil, auth_lock_until},
                  {account_key::Widget, widget_id},
                  {account_key::Password, password},
                  {account_key::Cookie, StringObject{cookie}},
                  {account_key::FailedAttempts, auth_failed_attempts},
                  {account_key::DataTimestamp, data_last_timestamp},
                  {account_key::DataTtl, data_ttl},
                  {account_key::LastConnection, last_connection}};
  // Only a name that the service has accepted is kept.
  if (state == WidgetState::kFetched) {
    bag.Set(account_key::Name, StringObject{account_name, /*narrow=*/true});
  }
  return bag;
}

void SessionRecord::FromBag(const PropertyBag& account) {
  const auto take = [&]<class T>(DWORD key, T& field) {
    field = account.Get<T>(key).value_or(field);
  };
  take(account_key::LockedUntil, auth_lock_until);
  take(account_key::DataTimestamp, data_last_timestamp);
  take(account_key::LastConnection, last_connection);
  take(account_key::DataTtl, data_ttl);
  take(account_key::FailedAttempts, auth_failed_attempts);
  cookie = GetTextValue(account, account_key::Cookie).value_or(cookie);
  account_name = GetTextValue(account, account_key::Name).value_or(account_name);
  password = ReadProtectedPassword(account).value_or(password);
}

}  // namespace zv
