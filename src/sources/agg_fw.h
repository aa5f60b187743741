// The source of the firewall's settings. It keeps a channel to the firewall service open, over
// which changes are pushed; a write opens it again when it has been lost.
#pragma once

#include "platform/kq/lock_order.h"
#include "sdk/suite/ipc.h"
#include "src/sources/source.h"

namespace zv {

class AggFW final : public Extends<Source, IMessageHandler> {
 public:
  using Extends::Extends;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  void Start() override;
  void Disconnect() override;
  HRESULT OnMessage(const Guid& message, const Peer& peer, const OptionalBag& settings,
                    OptionalBag& reply) override;

  // Replaces `lost` and reads the settings. Null when the service cannot be reached.
  Ref<IClientChannel> Connect(const Ref<IClientChannel>& lost, int max_tries, bool fire);
  HRESULT OpenEndpoint();
  void CloseEndpoint();

  HRESULT SetOption(DWORD option, DWORD value);
  HRESULT Send(IClientChannel& endpoint, const PropertyBag& change);
  void UpdateValues(const PropertyBag& settings, Changes& changes);

  std::map<DWORD, Ref<DataEvent>> events_;  // By option number.
  Ref<DataEvent> error_;

  RankedMutex<LockRank::kBackEndCall> connect_mutex_{
      "AggFW's connect lock"};  // Held to replace the endpoint; never while firing.
  SharedRef<IClientChannel> endpoint_;
};

}  // namespace zv
