// A widget that shows the summary of an online account. After a login it refreshes that in the
// background, keeps it in a protected file of the user, and offers the login to its sibling.
// Any thread may call; after a refresh the listeners run on the worker, with no lock held.
#pragma once

#include "src/widgets/account_kind.h"
#include "src/widgets/qw_element_base.h"
#include "src/widgets/qw_session_data.h"
#include "src/widgets/refresh_worker.h"

namespace zv {

class QW_ElementAccounts final : public QW_ElementBase {
 public:
  QW_ElementAccounts(PropertyBag data, PathTokens& tokens, const AccountKind& kind);

  void Uninitialize() override;
  void Close() override { worker_.Stop(); }

  HRESULT GetData(PropertyBag& out) override;
  HRESULT ExecuteAction(DWORD type, PropertyBag* arguments, OptionalBag* out) override;

 private:
  void OnFirstSubscriber() override;
  void OnLastSubscriber() override { worker_.StopTimer(); }

  HRESULT LoginCommand(DWORD type, const PropertyBag* arguments, OptionalBag* out);
  HRESULT TakeCredentials(DWORD type, const PropertyBag& arguments, SessionRecord& session) const;
  HRESULT BorrowPassword(const Text& name, SessionRecord& session, SecureStringA& password) const;
  void AskSiblingToLogin(const Text& account_name) const;
  HRESULT SignOut();

  HRESULT OpenEventPage();
  HRESULT OpenAccountPage(TextView page, const Text& account_name, const Text& token = {}) const;

  void Refresh();
  void SaveSession(const SessionRecord& session, const QW_SessionData::ChangeLock& changes);
  OptionalBag LoadCachedData(const SessionRecord& session) const;

  const AccountKind& kind_;
  QW_SessionData session_;
  RefreshWorker worker_;
};

}  // namespace zv
