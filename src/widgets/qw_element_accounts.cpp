#include "src/widgets/qw_element_accounts.h"

#include "platform/kq/result.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"
#include "sdk/zvDataPr/keys.h"
#include "src/client/actions/browser.h"
#include "src/client/actions/web_link.h"
#include "src/common/bag_text.h"
#include "src/common/current_user.h"
#include "src/common/siblings.h"
#include "src/common/zv_settings_helper.h"
#include "src/widgets/account_visit.h"
#include "src/widgets/widget_files.h"

namespace zv {
namespace {

constexpr TextView kPagesKey = u"Zovalis\\QorWidgets\\URLs";

Value StateValue(WidgetState state) { return static_cast<std::int32_t>(state); }

}  // namespace

QW_ElementAccounts::QW_ElementAccounts(PropertyBag data, PathTokens& tokens,
                                       const AccountKind& kind)
    : QW_ElementBase(std::move(data), tokens, kind.folder_name,
                     GetCurrentUserSidString() + u".dat"),
      kind_(kind),
      session_(kind.id, closing()),
      worker_(static_cast<IElementData&>(*this), "QorWidget_Account_" + std::to_string(kind.id),
              [this] {
                Refresh();
                if (!closing().IsSet()) NotifySubscribers();
              }) {}

// Every change has been saved already. Saving again could undo what another process has stored.
void QW_ElementAccounts::Uninitialize() {
  Guarded([&] { session_.ForgetPassword(session_.LockChanges()); });
}

HRESULT QW_ElementAccounts::GetData(PropertyBag& out) {
  return Guarded(E_OUTOFMEMORY, [&] {
    PropertyBag data = OwnData();
    const SessionRecord session = session_.Get();
    if (OptionalBag feed = LoadCachedData(session)) {
      data.Set(key::Value, std::move(*feed));
    } else {
      data.Remove(key::Value);
    }
    if (!data.Contains(widget_key::Time)) data.Set(widget_key::Time, session.data_last_timestamp);
    out = std::move(data);
    return UnlessLost(S_OK);
  });
}

HRESULT QW_ElementAccounts::ExecuteAction(DWORD type, PropertyBag* arguments, OptionalBag* out) {
  return Guarded(E_OUTOFMEMORY, [&] {
    trace::Info("widget {}: action {}", kind_.id, type);
    ZV_RETURN_IF_FAILED(session_.Load());
    switch (type) {
      case widget_op::LogIn:
      case widget_op::LogInLikeSibling: return LoginCommand(type, arguments, out);
      case widget_op::SignOut: return SignOut();
      case widget_op::OpenEventPage: return OpenEventPage();
      case widget_op::OpenNewAccountPage:
        return OpenAccountPage(u"NewAccount", session_.Get().account_name);
      case widget_op::OpenForgottenPasswordPage:
        return OpenAccountPage(u"ForgotPass", session_.Get().account_name);
      default: return E_NOTIMPL;
    }
  });
}

void QW_ElementAccounts::OnFirstSubscriber() {
  const SessionRecord session = session_.Get();
  if (!session.password.empty()) worker_.Schedule(session.RefreshDelay().value_or(0ms));
}

HRESULT QW_ElementAccounts::LoginCommand(DWORD type, const PropertyBag* arguments,
                                         OptionalBag* out) {
  auto changes = session_.LockChanges();
  SessionRecord session = session_.Get();
  const bool offered = type == widget_op::LogInLikeSibling;
  if (offered && (!session.password.empty() || session.auth_failed_attempts != 0)) return S_FALSE;
  if (!arguments || !out) return E_INVALIDARG;
  if (offered && session.login_made) return S_OK;  // The user has signed out of this one.

  if (session.auth_failed_attempts != 0 && session.IsLockedOut()) {
    session.state = WidgetState::kLockedOut;
    *out = PropertyBag{{widget_key::State, StateValue(session.state)}};
    SaveSession(session, changes);
    return S_OK;
  }
  ZV_RETURN_IF_FAILED(TakeCredentials(type, *arguments, session));

  // That the cached data opens with these credentials is as good as the server's word for them.
  session.state = WidgetState::kPending;
  Duration delay = 0ms;
  if (const auto left = session.RefreshDelay(); left && session.auth_failed_attempts == 0) {
    if (LoadCachedData(session)) {
      session.state = WidgetState::kFetched;
      session.connected = true;
      delay = *left;
    } else {
      session.data_last_timestamp = {};
    }
  }
  *out = PropertyBag{{widget_key::State, StateValue(session.state)}};
  session.login_made = true;
  ++session.generation;
  SaveSession(session, changes);
  worker_.Schedule(delay);
  changes.unlock();

  if (!offered && session.connected) AskSiblingToLogin(session.account_name);
  return S_OK;
}

HRESULT QW_ElementAccounts::TakeCredentials(DWORD type, const PropertyBag& arguments,
                                            SessionRecord& session) const {
  const auto name = GetStringItem(arguments, login_key::Name);
  auto given = GetStringItem(arguments, login_key::Password);
  SecureStringA password = given ? SecureStringA::Take(*given) : SecureStringA();
  if (!name || (type == widget_op::LogIn && (name->empty() || !given))) return E_INVALIDARG;
  if (given) {
    session.account_name = *name;
  } else if (const HRESULT borrowed = BorrowPassword(*name, session, password); Failed(borrowed)) {
    return borrowed;
  }
  if (password.empty()) return E_INVALIDARG;
  const HRESULT derived = Entropy::Derive(ToUtf8(*name), password.view(), session.entropy);
  return Failed(derived) ? derived : ProtectInMemory(password.view(), session.password);
}

HRESULT QW_ElementAccounts::BorrowPassword(const Text& name, SessionRecord& session,
                                           SecureStringA& password) const {
  SessionRecord sibling;
  if ((!session.account_name.empty() && !EqualsIgnoreCase(session.account_name, name)) ||
      Failed(session_.LoadPersisted(kind_.sibling_id, sibling)) || sibling.password.empty()) {
    return E_INVALIDARG;
  }
  session.cookie.clear();
  // The sibling's record has no name as long as no reply of its server has parsed.
  if (session.account_name.empty()) {
    session.account_name = sibling.account_name.empty() ? name : sibling.account_name;
  }
  return UnprotectInMemoryToString(sibling.password, password);
}

// Never with the session's lock held: the sibling may be asking this widget at the same time.
void QW_ElementAccounts::AskSiblingToLogin(const Text& account_name) const {
  Ref<IElementData> sibling;
  if (Failed(GetElementFromHost(kind_.sibling_id, kWidgetElementWait, sibling, &closing()))) return;
  PropertyBag arguments{{login_key::Name, StringObject{account_name, /*narrow=*/true}}};
  OptionalBag unused;
  sibling->ExecuteAction(widget_op::LogInLikeSibling, &arguments, &unused);
}

HRESULT QW_ElementAccounts::SignOut() {
  const auto changes = session_.LockChanges();
  worker_.StopTimer();
  SessionRecord session = session_.Get();
  session.password.clear();
  session.cookie.clear();
  session.connected = false;
  ++session.generation;
  const HRESULT saved = session_.Save(session, changes);
  const HRESULT forgotten = session_.ForgetPassword(changes);
  return Failed(saved) ? saved : forgotten;
}

HRESULT QW_ElementAccounts::OpenEventPage() {
  SessionRecord copy = session_.Get();
  const Text earlier_cookie = copy.cookie;
  const Text token = AccountVisit(kind_, copy, closing()).GetSsoToken();
  if (copy.cookie != earlier_cookie) {
    const auto changes = session_.LockChanges();
    if (SessionRecord session = session_.Get(); session.generation == copy.generation) {
      session.cookie = copy.cookie;
      SaveSession(session, changes);
    }
  }
  return OpenAccountPage(token.empty() ? u"Login" : u"Event", copy.account_name, token);
}

HRESULT QW_ElementAccounts::OpenAccountPage(TextView page, const Text& account_name,
                                            const Text& token) const {
  zvSettingsHelper pages;
  Text address;
  if (Failed(pages.OpenKey(zvSettingsHelper::kNoWait, Concat(kPagesKey, u"\\", kind_.id),
                           zvSettingsHelper::Missing::kFail)) ||
      Failed(pages.GetString(page, address))) {
    trace::Error("widget {} has no page {}", kind_.id, page);
    return E_FAIL;
  }
  URLGetRequestBuilder builder;
  builder.SetUrlNoPlus(address);
  AddLanguageParam(builder);
  AddEnvironmentParam(kind_.id, builder);
  AddProductParam(builder);
  AddSiteParams(builder);
  if (!token.empty()) {
    builder.AddParam(u"sso", token);
  } else if (!account_name.empty()) {
    builder.AddParam(u"accountid", account_name);
  }
  return OpenInBrowser(builder.url());
}

void QW_ElementAccounts::Refresh() {
  using enum AccountVisit::Outcome;
  SessionRecord copy = session_.Get();
  if (copy.password.empty()) return;
  const auto outcome = AccountVisit(kind_, copy, closing()).Refresh(data_file());

  auto changes = session_.LockChanges();
  if (SessionRecord current = session_.Get();
      current.generation != copy.generation || closing().IsSet()) {
    // Of a refresh that is no longer wanted only a refusal counts, or the lock-out could be dodged.
    if (outcome != kRefused) return;
    current.auth_failed_attempts = copy.auth_failed_attempts;
    current.auth_lock_until = copy.auth_lock_until;
    if (copy.state == WidgetState::kLockedOut) {
      worker_.DropRequest();
      current.password.clear();
      current.state = copy.state;
    }
    return SaveSession(current, changes);
  }
  worker_.DropRequest();
  // A period of 0 means that nothing refreshes on a timer.
  const Duration delay = copy.RefreshDelay().value_or(0ms);
  if (copy.connected && delay != 0ms) worker_.Schedule(delay);
  SaveSession(copy, changes);
  changes.unlock();

  if (outcome == kAccepted) AskSiblingToLogin(copy.account_name);
}

void QW_ElementAccounts::SaveSession(const SessionRecord& session,
                                     const QW_SessionData::ChangeLock& changes) {
  {
    const auto lock = LockData();
    PropertyBag data = CurrentData(lock);
    data.Set(widget_key::State, StateValue(session.state));
    data.Set(widget_key::Time, session.last_connection);
    SetData(std::move(data), lock);
  }
  session_.Save(session, changes);
}

OptionalBag QW_ElementAccounts::LoadCachedData(const SessionRecord& session) const {
  std::string reply;
  if (session.entropy.empty() ||
      Failed(ReadAndUnprotectFile(data_file(), session.entropy, reply))) {
    return std::nullopt;
  }
  return kind_.TagParsedReply(reply);
}

}  // namespace zv
