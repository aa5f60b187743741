// The client end of the element channel, one in a process. It carries requests, and hands each push
// to the element that has subscribed for it, or parks the newest one for an element that has not.
// It never reconnects: once the service has gone or has let go of it, it tells every element, and
// each one that subscribes later, with an empty message. Any thread may call, and no lock of it is
// held while a callback runs. Once Unsubscribe has returned, its callback is not called again: it
// waits for a delivery under way on another thread.
#pragma once

#include <unordered_map>

#include "platform/kq/listener_list.h"
#include "platform/kq/lock_order.h"
#include "platform/kq/object.h"
#include "sdk/suite/ipc.h"
#include "sdk/zvDataPr/connection.h"

namespace zv {

class IPCConnection : public Object<IIpcConnection, IElementSubscriptions> {
 public:
  Result Initialize() override;
  void Uninitialize() override;

  HRESULT Call(Guid message, const OptionalBag& request, OptionalBag& reply) override;
  HRESULT Subscribe(Ref<IChangeCallback> callback, DWORD id, OptionalBag& parked) override;
  HRESULT Unsubscribe(DWORD id) override;

 private:
  HRESULT Connect();
  HRESULT OnMessage(const PropertyBag& message);
  void OnLost();
  void Dispatch(DWORD id, const PropertyBag& message);

  struct Subscriber {
    DWORD id;
    Ref<IChangeCallback> callback;
  };
  static auto Of(DWORD id) {
    return [id](const Subscriber& subscriber) { return subscriber.id == id; };
  }

  Ref<IClientChannel> channel_;  // Does not change between Initialize and Uninitialize.
  std::atomic<bool> lost_ = false;

  using Subscribers = ListenerList<Subscriber>;
  const std::shared_ptr<Subscribers> subscribers_ = std::make_shared<Subscribers>();
  RankedMutex<LockRank::kParkedPushes> parked_mutex_{"the connection's parked pushes"};
  std::unordered_map<DWORD, PropertyBag> parked_;
};

// Null while the service cannot be reached.
Ref<IPCConnection> GetIpcConnectionSingleton(IHost* host);

// Why the last try to reach the service failed, as the cache tells its caller: kNoAnswer for a
// service that took nothing of the request, kServiceUnreachable for anything else.
HRESULT WhyUnreachable();

}  // namespace zv
