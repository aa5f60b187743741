// A message handler made from a function, for code that is not a handler object itself.
#pragma once

#include <functional>

#include "platform/kq/error_report.h"
#include "platform/kq/object.h"
#include "sdk/suite/ipc.h"

namespace zv {

class MessageHandler final : public Object<IMessageHandler> {
 public:
  // A request without a bag arrives as an empty one.
  using Function =
      std::function<HRESULT(const Peer& peer, const PropertyBag& request, OptionalBag& reply)>;

  explicit MessageHandler(Function function) : function_(std::move(function)) {}

  HRESULT OnMessage(const Guid& /*message*/, const Peer& peer, const OptionalBag& request,
                    OptionalBag& reply) override {
    return Guarded(E_OUTOFMEMORY,
                   [&] { return function_(peer, request.value_or(PropertyBag()), reply); });
  }

 private:
  const Function function_;
};

inline Ref<IMessageHandler> MakeHandler(MessageHandler::Function function) {
  return MakeRef<MessageHandler>(std::move(function));
}

}  // namespace zv
