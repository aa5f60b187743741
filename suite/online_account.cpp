// zvAccnt.dll: the host's account component. Suite\OnlineAccount: "Account".
#include "sdk/suite/online_account.h"
#include "platform/kq/class_factory.h"
#include "platform/kq/module_manager.h"
#include "sdk/suite/service.h"
#include "suite/common/state.h"

namespace zv::suite {
namespace {

class OnlineAccount final : public Object<IService, IOnlineAccount> {
 public:
  HRESULT Start() override {
    return Guarded(E_OUTOFMEMORY, [&] {
      GetComponentRegistry().Register(kOnlineAccountComponent, HandOut(Ref(this)));
      return S_OK;
    });
  }

  void Stop() override { GetComponentRegistry().Unregister(kOnlineAccountComponent); }

  std::optional<StringObject> GetAccount() override {
    StringObject account;
    if (Failed(state_.Get(u"Account", account.text))) return std::nullopt;
    return account;
  }

 private:
  State state_{u"OnlineAccount"};
};

constexpr ClassEntry kClasses[] = {{kOnlineAccountServiceClass, MakeFactory<OnlineAccount>}};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
