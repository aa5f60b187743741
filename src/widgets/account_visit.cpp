#include "src/widgets/account_visit.h"

#include <algorithm>

#include "platform/os/text.h"
#include "platform/os/trace.h"
#include "src/widgets/widget_files.h"

namespace zv {
namespace {

constexpr DWORD kNoStatus = QorWidgetFeed::kNoStatus;
constexpr DWORD kFirstStatusWithoutData = 300;
constexpr DWORD kNotModified = 304;
constexpr DWORD kUnauthorized = 401;
constexpr DWORD kNotFound = 404;

bool HasData(DWORD status) { return status != kNoStatus && status < kFirstStatusWithoutData; }
bool IsAccepted(DWORD status) { return HasData(status) || status == kNotModified; }

}  // namespace

AccountVisit::Outcome AccountVisit::Refresh(const Text& cache_file) {
  session_.connected = false;
  if (Failed(feed_.Configure())) {
    session_.state = WidgetState::kNotConfigured;
    return Outcome::kFailed;
  }
  session_.state = WidgetState::kNoData;
  const DWORD status = session_.cookie.empty() ? FetchAfterLogin() : FetchWithCookie();
  // A login's acceptance decides as well as the summary's, but it brings no summary to show.
  if (status != kNoStatus && (summary_answered_ || !IsAccepted(status))) {
    session_.state = ClassifyStatus(status);
  }

  Outcome outcome = Outcome::kFailed;
  if (status == kUnauthorized) {
    outcome = Outcome::kRefused;
    session_.account_name.clear();
    ++session_.auth_failed_attempts;
  } else if (IsAccepted(status) && !abort_.IsSet()) {
    outcome = Outcome::kAccepted;
    session_.auth_failed_attempts = 0;
    session_.data_last_timestamp = feed_.date();
    KeepCookie();
    if (HasData(status) && summary_answered_) AcceptReply(cache_file);
  }
  EndAttempt();
  return outcome;
}

DWORD AccountVisit::FetchAfterLogin() {
  if (Failed(Login())) return kNoStatus;
  const DWORD login = feed_.status();
  return IsAccepted(login) ? FetchSummary(login) : login;
}

// A request with the cookie that gets no answer has said nothing against the cookie, so the
// password is not sent for it.
DWORD AccountVisit::FetchWithCookie() {
  if (RestoreCookie()) {
    feed_.set_date(session_.data_last_timestamp);
    if (const DWORD status = FetchSummary(kNoStatus); status < kFirstStatusWithoutData) {
      return status;
    }
  } else {
    session_.cookie.clear();
  }
  // Only the login can tell whether the password is wrong: without its answer, a refusal says no
  // more than that the cookie has expired.
  const DWORD login = Succeeded(Login()) ? feed_.status() : kNoStatus;
  const DWORD status = FetchSummary(login);
  return status == kUnauthorized && !IsAccepted(login) ? login : status;
}

DWORD AccountVisit::FetchSummary(DWORD earlier_status) {
  reply_complete_ = Succeeded(feed_.GetData(reply_));
  summary_answered_ = feed_.status() != kNoStatus;
  return summary_answered_ ? feed_.status() : earlier_status;
}

HRESULT AccountVisit::Login() {
  SecureStringA password;
  if (Failed(UnprotectInMemoryToString(session_.password, password))) {
    trace::Info("widget {} has no password to log in with", kind_.id);
    session_.account_name.clear();
    session_.password.clear();
    session_.state = WidgetState::kAuthenticationFailed;
    return E_FAIL;
  }
  std::string reply;
  const HRESULT result =
      feed_.Login(ToUtf8(session_.account_name), password.view(), kind_.login_line_end, reply);
  // A server that answered and was not understood may have been told a wrong name; one that did
  // not answer has said nothing about it.
  if (Failed(result) && feed_.status() != kNoStatus) session_.account_name.clear();
  // A reply that did not come whole is not read.
  const bool whole = Succeeded(result) && !reply.empty();
  if (const OptionalBag parsed = whole ? kind_.parse(reply) : std::nullopt) {
    server_code_ = parsed->Get<std::int32_t>(feed_key::ErrorCode).value_or(0);
  }
  return result;
}

bool AccountVisit::RestoreCookie() {
  SecureStringA cookie;
  const HRESULT opened = UnprotectString(session_.cookie, session_.entropy, cookie);
  if (Failed(opened)) trace::Info("widget {}: the cookie does not decrypt", kind_.id);
  feed_.set_cookie(std::move(cookie));
  return Succeeded(opened);
}

HRESULT AccountVisit::KeepCookie() {
  if (feed_.cookie().empty()) return E_FAIL;
  return ProtectString(feed_.cookie().view(), session_.entropy, session_.cookie);
}

WidgetState AccountVisit::ClassifyStatus(DWORD status) const {
  if (IsAccepted(status)) return WidgetState::kFetched;
  if (status == kNotFound) return WidgetState::kNoData;
  if (status != kUnauthorized) return WidgetState::kBadReply;
  return server_code_ == kind_.account_refused_code ? WidgetState::kAccountRefused
                                                    : WidgetState::kAuthenticationFailed;
}

// A reply that does not parse, or that did not come whole, is kept beside the last good one.
void AccountVisit::AcceptReply(const Text& cache_file) {
  const OptionalBag feed = reply_complete_ ? kind_.parse(reply_) : std::nullopt;
  if (!feed) {
    session_.state = WidgetState::kBadReply;
  } else if (const auto minutes = feed->GetDword(feed_key::TimeToLive)) {
    session_.data_ttl = static_cast<std::int32_t>(std::min<DWORD>(*minutes, INT32_MAX));
  }
  ProtectAndWriteFile(feed ? cache_file : cache_file + u".err", reply_, session_.entropy);
}

// After a refusal the password is gone, so that only the user's own logins add to the count.
void AccountVisit::EndAttempt() {
  session_.last_connection = os::UtcNow();
  session_.connected = session_.auth_failed_attempts == 0;
  if (session_.connected) return;
  session_.password.clear();
  session_.LockOutIfDue();
}

Text AccountVisit::GetSsoToken() {
  Text token;
  if (session_.entropy.empty() || Failed(feed_.Configure())) return token;
  if (!session_.cookie.empty()) {
    if (RestoreCookie()) feed_.GetToken(token);
    if (feed_.status() != kUnauthorized) return token;
    token.clear();
  }
  if (Succeeded(Login()) && HasData(feed_.status()) && Succeeded(KeepCookie())) {
    feed_.GetToken(token);
  }
  return token;
}

}  // namespace zv
