// The client end of the element channel, one in a process. It carries requests, and hands each push
// to the element that has subscribed for it. It never reconnects. Any thread may call, and its lock
// is never held while a callback runs.
#pragma once

#include <unordered_map>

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
  void Dispatch(DWORD id, const PropertyBag& message);

  Ref<IClientChannel> channel_;  // Does not change between Initialize and Uninitialize.

  std::mutex mutex_;
  std::unordered_map<DWORD, Ref<IChangeCallback>> subscribers_;
  std::unordered_map<DWORD, PropertyBag> parked_;
};

// Null while the service cannot be reached.
Ref<IPCConnection> GetIpcConnectionSingleton(IHost* host);

}  // namespace zv
