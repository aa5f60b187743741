#include "src/sources/agg_boot_time_protection.h"

#include "sdk/suite/boot_time.h"
#include "src/common/siblings.h"

namespace zv {
namespace {

HRESULT CallService(const Guid& message, const OptionalBag& request, OptionalBag& reply) {
  Ref<IIpc> ipc;
  Ref<IClientChannel> channel;
  HRESULT result =
      Succeeded(CreateIpcObject(ipc)) ? ipc->OpenChannel(boot_time::kChannel, channel) : E_FAIL;
  if (Succeeded(result)) result = channel->Call(message, request, reply);
  if (Failed(result)) trace::Error("the boot-time service: {}", trace::Code{result});
  return result;
}

HRESULT WriteState(bool enabled) {
  OptionalBag reply;
  const HRESULT result = CallService(boot_time::kWriteRequest,
                                     PropertyBag{{boot_time::kDisabledKey, !enabled}}, reply);
  if (result == E_INVALIDARG) return kNotHandled;
  return Failed(result) ? result : S_OK;
}

}  // namespace

void AggBootTimeProtection::Start() {
  enabled_ = Produce(u"Boot Time Protection");
  ReadState();
  Source::Start();
}

void AggBootTimeProtection::ReadState() {
  OptionalBag reply;
  if (Failed(CallService(boot_time::kReadRequest, std::nullopt, reply)) || !reply) return;
  enabled_->Publish(!reply->Get<bool>(boot_time::kDisabledKey).value_or(false));
}

HRESULT AggBootTimeProtection::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  if (!request.element) return kNotHandled;
  if (!request.IsSet() || !enabled_) return E_FAIL;
  HRESULT result = E_OUTOFMEMORY;
  Update(/*fire=*/true, [&](Changes& changes) {
    result = request.element == id::BootTimeProtection ? WriteState(request.WantsOn()) : S_OK;
    if (result == S_OK) changes.SetDword(enabled_, *request.value);
  });
  return result;
}

}  // namespace zv
