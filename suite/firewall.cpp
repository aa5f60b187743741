// zvFWSvc.dll: a firewall service that keeps its options and filters nothing. Suite\Firewall: each
// option under its decimal number.
#include "sdk/suite/firewall.h"
#include "platform/kq/class_factory.h"
#include "sdk/suite/service.h"
#include "suite/common/numbered_values.h"
#include "suite/common/siblings.h"

namespace zv::suite {
namespace {

class FirewallService final : public Object<IService> {
 public:
  HRESULT Start() override {
    return Guarded(E_OUTOFMEMORY, [&] {
      const auto on_request = std::bind_front(&FirewallService::OnSettingsRequest, this);
      const HRESULT served =
          Serve(firewall::kChannel, {{firewall::kSettingsRequest, on_request}}, channel_);
      return Failed(served) ? served : state_.Watch([this](TextView) { PushSettings(); });
    });
  }

  void Stop() override {
    state_.Unwatch();
    if (channel_) channel_->Close();
  }

 private:
  HRESULT OnSettingsRequest(const Peer& peer, const PropertyBag& changes, OptionalBag& reply) {
    if (!changes.empty() && !peer.full_rights) return E_ACCESSDENIED;
    const HRESULT written = WriteNumbered(state_, changes);
    return Failed(written) ? written : ReadNumbered(state_, reply.emplace());
  }

  void PushSettings() {
    PropertyBag settings;
    ReadNumbered(state_, settings);
    channel_->Broadcast(firewall::kSettingsNotification, u"settings", settings);
  }

  State state_{u"Firewall"};
  Ref<IServerChannel> channel_;
};

constexpr ClassEntry kClasses[] = {{firewall::kServiceClass, MakeFactory<FirewallService>}};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
