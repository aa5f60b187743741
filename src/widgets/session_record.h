// What an account widget knows of its account between refreshes, and the rules that depend on
// nothing else. It is a value; the shared one is in QW_SessionData. Times are UTC, zero for none.
#pragma once

#include "sdk/zvDataPr/widgets.h"
#include "src/widgets/zv_secure_memory_helper.h"

namespace zv {

struct SessionRecord {
  static constexpr DWORD kDefaultAuthFailuresMax = 5;
  static constexpr DWORD kDefaultAuthRetryDelaySecs = 600;

  // Clears a lock-out, with its count of failures, that has ended or that ends further ahead than
  // one can last.
  bool IsLockedOut();

  // Begins a lock-out at the last connection, when the failures have reached their limit.
  void LockOutIfDue();

  // The time until the next refresh; nothing when the cached data is no longer fresh.
  std::optional<Duration> RefreshDelay() const;

  // To and from the widget's bag in the account records.
  PropertyBag ToBag(DWORD widget_id) const;
  void FromBag(const PropertyBag& account);

  Text account_name;
  Bytes password;   // Protected for this process.
  Entropy entropy;  // Empty until a login in this process.
  Text cookie;      // Protected with the entropy.

  SystemTime last_connection;
  SystemTime data_last_timestamp;
  std::int32_t data_ttl = 0;  // Minutes, like the frequency.
  std::int32_t frequency = 5;

  DWORD auth_failed_attempts = 0;
  SystemTime auth_lock_until;
  DWORD auth_failures_max = kDefaultAuthFailuresMax;
  DWORD auth_retry_delay_secs = kDefaultAuthRetryDelaySecs;

  WidgetState state = WidgetState::kNone;
  bool connected = false;
  bool login_made = false;

  // By this a copy can tell that a login or a sign-out has overtaken it.
  DWORD generation = 0;
};

}  // namespace zv
