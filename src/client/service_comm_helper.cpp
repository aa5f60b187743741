#include "src/client/service_comm_helper.h"

#include "platform/os/trace.h"
#include "src/common/mui_resource_loader.h"
#include "src/common/siblings.h"

namespace zv {
namespace {

constexpr DWORD kResultKey = 0;

}  // namespace

HRESULT ServiceCommHelper::Connect(TextView name) {
  Disconnect();
  if (name.empty()) return E_INVALIDARG;
  Ref<IIpc> ipc;
  CreateIpcObject(ipc);
  const HRESULT opened = ipc ? ipc->OpenChannel(name, channel_) : E_FAIL;
  if (Succeeded(opened) && channel_) return S_OK;
  trace::Error("cannot connect to {}: {}", name, trace::Code{opened});
  channel_ = nullptr;
  return Failed(opened) ? opened : E_FAIL;
}

HRESULT ServiceCommHelper::Connect(DWORD name_string) {
  return Connect(kqMUIResourceLoader::LoadString(name_string).value_or(u""));
}

void ServiceCommHelper::Disconnect() {
  if (channel_) std::exchange(channel_, nullptr)->Close();
}

HRESULT ServiceCommHelper::SendCommand(const OptionalBag& request, const Guid& command,
                                       OptionalBag& reply) {
  OptionalBag answer;
  const HRESULT sent = channel_ ? channel_->Call(command, request, answer) : E_FAIL;
  if (Succeeded(sent)) {
    reply = std::move(answer);
  } else {
    trace::Error("command {}: {}", command, trace::Code{sent});
  }
  return sent;
}

HRESULT ServiceCommHelper::SendCommandNoData(const Guid& command) {
  OptionalBag reply;
  const HRESULT sent = SendCommand(PropertyBag(), command, reply);
  return reply ? reply->Get<HRESULT>(kResultKey).value_or(sent) : sent;
}

}  // namespace zv
