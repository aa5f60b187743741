// The store of a service in another process. When the service is lost, the store finds it again
// and tells its sinks that any key may have changed, since changes may have been missed.
#include "platform/kq/lock_order.h"
#include "suite/common/lasting_channel.h"
#include "suite/common/siblings.h"
#include "suite/settings/protocol.h"
#include "suite/settings/store.h"

namespace zv::settings {
namespace {

Result FromChannelResult(HRESULT result) {
  if (result == E_BROKEN_PIPE || result == kNoSuchChannel) return rc::kServiceNotRunning;
  if (result == kNoAnswer) return rc::kNoAnswer;
  if (result == E_OUTOFMEMORY) return rc::kOutOfMemory;
  if (result == E_INVALIDARG) return rc::kInvalidArgument;
  if (result == E_ACCESSDENIED) return rc::kAccessDenied;
  if (result == kTooManyConnections) return rc::kTooManyConnections;
  return result == S_OK ? rc::kOk : ResultFromBits(result);
}

class RemoteStore final : public Store, public std::enable_shared_from_this<RemoteStore> {
 public:
  HRESULT Connect() {
    const auto back = [weak = weak_from_this()] {
      if (const auto store = weak.lock()) store->sinks().Deliver(SettingsChange{});
    };
    return suite::LastingChannel::Open(kChannel, std::nullopt, back, channel_);
  }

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
    const std::lock_guard lock(mutex_);
    if (notifying_) return rc::kOk;
    const auto deliver = [weak = weak_from_this()](const Peer&, const PropertyBag& change,
                                                   OptionalBag&) {
      if (const auto store = weak.lock()) store->sinks().Deliver(ChangeFromBag(change));
      return S_OK;
    };
    const Result started =
        FromChannelResult(channel_->RegisterHandler(kChangeNotification, deliver));
    notifying_ = Succeeded(started);
    return started;
  }

 private:
  std::shared_ptr<suite::LastingChannel> channel_;
  RankedMutex<LockRank::kSettingsSinks> mutex_{"the settings client's sinks"};
  bool notifying_ = false;
};

}  // namespace

Result ConnectToService(std::shared_ptr<Store>& out) {
  auto store = std::make_shared<RemoteStore>();
  const HRESULT opened = store->Connect();
  if (Succeeded(opened)) out = std::move(store);
  return FromChannelResult(opened);
}

}  // namespace zv::settings
