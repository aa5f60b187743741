// The store of a service in another process.
#include "sdk/suite/message_handler.h"
#include "suite/common/siblings.h"
#include "suite/settings/protocol.h"
#include "suite/settings/store.h"

namespace zv::settings {
namespace {

Result FromChannelResult(HRESULT result) {
  if (result == E_BROKEN_PIPE || result == kNoSuchChannel) return rc::kServiceNotRunning;
  if (result == E_OUTOFMEMORY) return rc::kOutOfMemory;
  if (result == E_INVALIDARG) return rc::kInvalidArgument;
  if (result == E_ACCESSDENIED) return rc::kAccessDenied;
  return result == S_OK ? rc::kOk : result;
}

class RemoteStore final : public Store, public std::enable_shared_from_this<RemoteStore> {
 public:
  explicit RemoteStore(Ref<IClientChannel> channel) : channel_(std::move(channel)) {}

  Result Read(TextView path, os::KeyContents& out) override {
    OptionalBag reply;
    const Result read = FromChannelResult(channel_->Call(kReadRequest, PathToBag(path), reply));
    if (Succeeded(read)) out = ContentsFromBag(reply.value_or(PropertyBag()));
    return read;
  }

  Result Apply(std::span<const os::KeyEdit> edits) override {
    OptionalBag reply;
    return FromChannelResult(channel_->Call(kApplyRequest, ToBag(edits), reply));
  }

  Result StartNotifications() override {
    const auto deliver = [weak = weak_from_this()](const Peer&, const PropertyBag& change,
                                                   OptionalBag&) {
      if (const auto store = weak.lock()) store->sinks().Deliver(ChangeFromBag(change));
      return S_OK;
    };
    return FromChannelResult(channel_->RegisterHandler(kChangeNotification, MakeHandler(deliver)));
  }

 private:
  const Ref<IClientChannel> channel_;
};

}  // namespace

Result ConnectToService(std::shared_ptr<Store>& out) {
  Ref<IClientChannel> channel;
  const HRESULT opened = suite::OpenChannel(kChannel, channel);
  if (Succeeded(opened)) out = std::make_shared<RemoteStore>(std::move(channel));
  return FromChannelResult(opened);
}

}  // namespace zv::settings
