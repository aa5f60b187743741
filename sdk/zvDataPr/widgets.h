// What a user interface needs to show and drive the widget elements.
//
// Their listeners are called on the widget's own thread after a refresh. Those of the account
// records are called by whichever thread has changed a record, and may read any element there.
// The program must register a data provider and the widget settings in its component registry.
#pragma once

#include "platform/os/types.h"

namespace zv {

// The action types of the widgets, beside those in keys.h.
namespace widget_op {

// Of the threat map and the site rating.
inline constexpr DWORD NoteViewed = 1001;  // Both store the current time as the element's value.
inline constexpr DWORD NoteUpdated = 1002;
inline constexpr DWORD OpenBrandPage = 1007;  // With the page's number as the value.

// Of the two account widgets.
inline constexpr DWORD LogIn = 1003;  // Hands out widget_key::State.
inline constexpr DWORD SignOut = 1004;
inline constexpr DWORD OpenNewAccountPage = 1005;
inline constexpr DWORD OpenEventPage = 1006;
inline constexpr DWORD OpenForgottenPasswordPage = 1008;
inline constexpr DWORD LogInLikeSibling = 1052;

// Of the account records, which also take op::Set and SignOut.
inline constexpr DWORD GetFullRecords = 1051;

}  // namespace widget_op

namespace login_key {
inline constexpr DWORD Name = 0;
inline constexpr DWORD Password = 1;
}  // namespace login_key

// In a widget's data, beside its content as the value.
namespace widget_key {
inline constexpr DWORD Time = 2001;  // UTC: of the data file, or of the last refresh.
inline constexpr DWORD State = 2002;
}  // namespace widget_key

enum class WidgetState : std::int32_t {
  kNone = 0,
  kFetched = 1,
  kPending = 3,
  kAuthenticationFailed = -1,
  kNoData = -2,  // Also when the server cannot be reached.
  kBadReply = -3,
  kNotConfigured = -4,
  kLockedOut = -5,
  kAccountRefused = -6,
};

// In the value of the account records, in the bag under each widget's id.
namespace account_key {
inline constexpr DWORD Name = 2001;
inline constexpr DWORD Connected = 2002;
inline constexpr DWORD LockedUntil = 2003;

// Only in a request and in the full form.
inline constexpr DWORD Widget = 2111;
inline constexpr DWORD Password = 2112;
inline constexpr DWORD Cookie = 2113;
inline constexpr DWORD FailedAttempts = 2114;
inline constexpr DWORD DataTimestamp = 2115;
inline constexpr DWORD DataTtl = 2116;
inline constexpr DWORD LastConnection = 2117;
inline constexpr DWORD Extra = 2118;
}  // namespace account_key

// In the value of an account widget. A list is a bag with the keys 0, 1, 2...
namespace feed_key {
inline constexpr DWORD Version = 0;
inline constexpr DWORD Kind = 1;
inline constexpr DWORD TimeToLive = 2;  // Minutes.
inline constexpr DWORD ErrorCode = 4;

// Family safety.
inline constexpr DWORD Timestamp = 100;
inline constexpr DWORD Actors = 101;

// Online backup.
inline constexpr DWORD Quota = 101;
inline constexpr DWORD Agents = 102;
}  // namespace feed_key

namespace actor_key {
inline constexpr DWORD Id = 0;
inline constexpr DWORD Name = 1;
inline constexpr DWORD Type = 2;
inline constexpr DWORD Alerts = 3;
inline constexpr DWORD Searches = 4;
}  // namespace actor_key

// Of an alert or a search.
namespace event_key {
inline constexpr DWORD Type = 0;
inline constexpr DWORD Timestamp = 1;
inline constexpr DWORD MachineId = 2;
inline constexpr DWORD Count = 3;
inline constexpr DWORD Engine = 4;
inline constexpr DWORD Term = 5;
inline constexpr DWORD Url = 6;
}  // namespace event_key

namespace quota_key {
inline constexpr DWORD Used = 0;
inline constexpr DWORD Max = 1;
}  // namespace quota_key

namespace agent_key {
inline constexpr DWORD Name = 0;
inline constexpr DWORD LatestBackup = 1;
}  // namespace agent_key

namespace backup_key {
inline constexpr DWORD State = 0;
inline constexpr DWORD Status = 1;
inline constexpr DWORD UpdatedAt = 2;
}  // namespace backup_key

}  // namespace zv
