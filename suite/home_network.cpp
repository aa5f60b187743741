// dormex.dll: keeps the home network's port, and counts the firewall resets that it is told of.
#include "sdk/suite/home_network.h"
#include "platform/kq/class_factory.h"
#include "suite/common/state.h"

namespace zv::suite {
namespace {

constexpr TextView kPort = u"Port";
constexpr TextView kResets = u"Resets";

class HomeNetwork final : public Object<IHomeNetwork> {
 public:
  HRESULT GetSettings(PropertyBag& out) override {
    return Guarded(E_OUTOFMEMORY, [&] {
      out = {{kPortKey, state_.GetOr(kPort, kDefaultPort)}};
      return S_OK;
    });
  }

  HRESULT SetSettings(const PropertyBag& settings) override {
    const auto port = settings.GetDword(kPortKey);
    return port ? state_.Set(kPort, *port) : E_INVALIDARG;
  }

  HRESULT FollowFirewallReset() override {
    return state_.Set(kResets, state_.GetOr(kResets, 0u) + 1);
  }

 private:
  State state_{u"HomeNetwork"};
};

constexpr ClassEntry kClasses[] = {{kHomeNetworkClass, MakeFactory<HomeNetwork>}};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
