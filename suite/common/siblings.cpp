/*
 * Fetches the IPC object from its shared module for each request and asks it for a server or
 * client channel.
 */
#include "suite/common/siblings.h"

namespace zv::suite {

HRESULT CreateServer(TextView name, Ref<IServerChannel>& out) {
  Ref<IIpc> ipc;
  const Result created = CreateSharedObject(kIpcModule, kIpcClass, ipc);
  return Failed(created) ? ResultToHResult(created) : ipc->CreateServer(name, out);
}

HRESULT Serve(TextView name, Handlers handlers, Ref<IServerChannel>& out) {
  HRESULT result = CreateServer(name, out);
  for (const auto& [message, handler] : handlers) {
    // After a failure the remaining handlers are skipped and Start is not called, but `out` may
    // still hold the created channel.
    if (Succeeded(result)) result = out->RegisterHandler(message, MakeHandler(handler));
  }
  return Failed(result) ? result : out->Start();
}

HRESULT OpenChannel(TextView name, Ref<IClientChannel>& out) {
  Ref<IIpc> ipc;
  const Result created = CreateSharedObject(kIpcModule, kIpcClass, ipc);
  return Failed(created) ? ResultToHResult(created) : ipc->OpenChannel(name, out);
}

}  // namespace zv::suite
