// zvBoot.dll: the boot-time protection service. Suite\BootTimeProtection: "Disabled".
#include "sdk/suite/boot_time.h"
#include "platform/kq/class_factory.h"
#include "sdk/suite/service.h"
#include "suite/common/siblings.h"
#include "suite/common/state.h"

namespace zv::suite {
namespace {

constexpr TextView kDisabled = u"Disabled";

class BootTimeService final : public Object<IService> {
 public:
  HRESULT Start() override {
    return Guarded(E_OUTOFMEMORY, [&] {
      return Serve(boot_time::kChannel,
                   {{boot_time::kReadRequest, std::bind_front(&BootTimeService::OnRead, this)},
                    {boot_time::kWriteRequest, std::bind_front(&BootTimeService::OnWrite, this)}},
                   channel_);
    });
  }

  void Stop() override {
    if (channel_) channel_->Close();
  }

 private:
  HRESULT OnRead(const Peer& /*peer*/, const PropertyBag& /*request*/, OptionalBag& reply) {
    reply = PropertyBag{{boot_time::kDisabledKey, state_.GetOr(kDisabled, false)}};
    return S_OK;
  }

  HRESULT OnWrite(const Peer& peer, const PropertyBag& request, OptionalBag& /*reply*/) {
    if (!peer.full_rights) return E_ACCESSDENIED;
    const auto disabled = request.Get<bool>(boot_time::kDisabledKey);
    return disabled ? state_.Set(kDisabled, DWORD{*disabled}) : E_INVALIDARG;
  }

  State state_{u"BootTimeProtection"};
  Ref<IServerChannel> channel_;
};

constexpr ClassEntry kClasses[] = {{boot_time::kServiceClass, MakeFactory<BootTimeService>}};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
