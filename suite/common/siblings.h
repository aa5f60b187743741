// How a stand-in reaches the other modules of the suite.
#pragma once

#include "platform/kq/module_manager.h"
#include "platform/kq/paths.h"
#include "platform/os/text.h"
#include "sdk/suite/message_handler.h"

namespace zv::suite {

template <class Interface>
Result CreateSharedObject(TextView module, const Guid& clsid, Ref<Interface>& out) {
  const auto folder = GetSharedModuleDirectory();
  if (!folder) return rc::kPathNotFound;
  return GetModuleManager().CreateObject(AppendPath(*folder, module), clsid, out);
}

HRESULT CreateServer(TextView name, Ref<IServerChannel>& out);

// Creates a channel, gives it its handlers and starts it. `out` is set before any of them runs.
using Handlers = std::initializer_list<std::pair<Guid, MessageHandler::Function>>;
HRESULT Serve(TextView name, Handlers handlers, Ref<IServerChannel>& out);

HRESULT OpenChannel(TextView name, Ref<IClientChannel>& out);

}  // namespace zv::suite
