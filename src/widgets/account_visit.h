// One visit of an account widget to its online service, for the summary or for a token. It changes
// a copy of the session, which its caller saves. It belongs to one thread.
#pragma once

#include "src/widgets/account_kind.h"
#include "src/widgets/qor_widget_feed.h"
#include "src/widgets/session_record.h"

namespace zv {

class AccountVisit {
 public:
  enum class Outcome {
    kAccepted,  // The server has accepted the login, whatever became of its reply.
    kRefused,   // It has not, and the failure is counted.
    kFailed,
  };

  AccountVisit(const AccountKind& kind, SessionRecord& session, const os::Event& abort)
      : kind_(kind), session_(session), abort_(abort), feed_(kind.id, abort) {}

  // Logs in where that is needed, fetches the summary and keeps it in the cache file. The session
  // gets the resulting state, and after a refusal the lock-out.
  Outcome Refresh(const Text& cache_file);

  // Empty when there is none to be had. It may renew the session's cookie.
  Text GetSsoToken();

 private:
  // Each gives the status that decides the refresh: that of the attempt's last answered request.
  DWORD FetchAfterLogin();
  DWORD FetchWithCookie();
  // The summary's status, or the earlier one when it got none.
  DWORD FetchSummary(DWORD earlier_status);

  HRESULT Login();
  bool RestoreCookie();
  HRESULT KeepCookie();
  WidgetState ClassifyStatus(DWORD status) const;
  void AcceptReply(const Text& cache_file);
  void EndAttempt();

  const AccountKind& kind_;
  SessionRecord& session_;
  const os::Event& abort_;
  QorWidgetFeed feed_;
  std::string reply_;
  std::int32_t server_code_ = 0;   // From the reply to the login.
  bool summary_answered_ = false;  // The last request for the summary got a status.
  bool reply_complete_ = false;    // And its reply came whole.
};

}  // namespace zv
