// The handlers of one channel, by message. Any thread may call; no handler runs under the lock.
#pragma once

#include <map>
#include <mutex>

#include "platform/kq/error_report.h"
#include "platform/kq/lock_order.h"
#include "sdk/suite/ipc.h"
#include "suite/ipc/frame.h"

namespace zv::ipc {

class HandlerTable {
 public:
  HRESULT Register(const Guid& message, Ref<IMessageHandler> handler) {
    if (!handler) return E_POINTER;
    const std::lock_guard lock(mutex_);
    // A second handler for a message replaces the first. The old one leaves in the parameter,
    // which outlives the lock, so its destructor may use this table.
    std::swap(handlers_[message], handler);
    return S_OK;
  }

  HRESULT Dispatch(const Frame& frame, const Peer& peer, OptionalBag& reply) const {
    std::unique_lock lock(mutex_);
    const auto found = handlers_.find(frame.message);
    if (found == handlers_.end()) return E_FAIL;
    // This reference of its own keeps the handler alive if Register or Clear drops the table's
    // while it runs.
    const Ref<IMessageHandler> handler = found->second;
    lock.unlock();
    return Guarded(E_OUTOFMEMORY,
                   [&] { return handler->OnMessage(frame.message, peer, frame.bag, reply); });
  }

  void Clear() {
    // Declared before the lock, so the handlers are destroyed once it is released.
    std::map<Guid, Ref<IMessageHandler>> released;
    const std::lock_guard lock(mutex_);
    released.swap(handlers_);
  }

 private:
  mutable LeafMutex mutex_{"a channel's handlers"};
  std::map<Guid, Ref<IMessageHandler>> handlers_;
};

}  // namespace zv::ipc
