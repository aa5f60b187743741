#include "suite/common/siblings.h"

namespace zv::suite {

HRESULT CreateServer(TextView name, Ref<IServerChannel>& out) {
  Ref<IIpc> ipc;
  const Result created = CreateSharedObject(kIpcModule, kIpcClass, ipc);
  return Failed(created) ? ResultToHResult(created) : ipc->CreateServer(name, out);
}

HRESULT OpenChannel(TextView name, Ref<IClientChannel>& out) {
  Ref<IIpc> ipc;
  const Result created = CreateSharedObject(kIpcModule, kIpcClass, ipc);
  return Failed(created) ? ResultToHResult(created) : ipc->OpenChannel(name, out);
}

}  // namespace zv::suite
