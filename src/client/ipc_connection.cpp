#include "src/client/ipc_connection.h"

#include "platform/kq/error_event.h"
#include "platform/kq/lock_order.h"
#include "sdk/suite/message_handler.h"
#include "sdk/zvDataPr/channel.h"
#include "sdk/zvDataPr/keys.h"
#include "src/common/siblings.h"
#include "src/common/singleton.h"

namespace zv {
namespace {

std::atomic<HRESULT> g_last_failure = S_OK;

}  // namespace

Ref<IPCConnection> GetIpcConnectionSingleton(IHost* host) {
  return Singleton<IPCConnection, LockRank::kConnectionSlot>::Get(host);
}

HRESULT WhyUnreachable() {
  const HRESULT failure = g_last_failure;
  return failure == kNoAnswer || failure == kTooManyConnections ? failure : kServiceUnreachable;
}

Result IPCConnection::Initialize() {
  const HRESULT connected = Connect();
  g_last_failure = connected;
  if (Succeeded(connected)) return rc::kOk;
  trace::Error("cannot reach the service: {}", trace::Code{connected});
  return rc::kFail;
}

HRESULT IPCConnection::Connect() {
  Ref<IIpc> ipc;
  if (Failed(CreateIpcObject(ipc))) return E_FAIL;
  const HRESULT opened = ipc->OpenChannel(channel::kName, channel_);
  if (!channel_) return Failed(opened) ? opened : E_POINTER;
  // The handler holds no reference, or the connection could never end.
  const HRESULT registered =
      channel_->RegisterHandler(channel::ElementChangedNotification,
                                MakeHandler([this](const Peer&, const PropertyBag& message,
                                                   OptionalBag&) { return OnMessage(message); }));
  // Registered after the pushes' handler, so that it adds no subscription of its own: a loss
  // before it fails the first request instead.
  const HRESULT watched =
      Failed(registered)
          ? registered
          : channel_->RegisterHandler(
                kChannelLost, MakeHandler([this](const Peer&, const PropertyBag&, OptionalBag&) {
                  OnLost();
                  return S_OK;
                }));
  if (Failed(watched)) RaiseFailure(watched);
  return watched;
}

void IPCConnection::Uninitialize() { channel_->Close(); }

HRESULT IPCConnection::Call(Guid message, const OptionalBag& request, OptionalBag& reply) {
  return channel_->Call(message, request, reply);
}

HRESULT IPCConnection::Subscribe(Ref<IChangeCallback> callback, DWORD id, OptionalBag& parked) {
  return Guarded(E_OUTOFMEMORY, [&] {
    bool added = false;
    subscribers_->Add({id, std::move(callback)}, Of(id), &added);
    if (added && !parked) {
      const std::lock_guard lock(parked_mutex_);
      if (auto entry = parked_.extract(id)) parked = std::move(entry.mapped());
    }
    // After the subscriber is in the list, where a loss that comes later finds it.
    if (added && lost_) parked = PropertyBag();
    return S_OK;
  });
}

HRESULT IPCConnection::Unsubscribe(DWORD id) {
  return Guarded(E_OUTOFMEMORY, [&] {
    subscribers_->Remove(Of(id));
    return S_OK;
  });
}

HRESULT IPCConnection::OnMessage(const PropertyBag& message) {
  const auto* data = message.Find<PropertyBag>(channel::kDataKey);
  const auto id = data ? data->GetDword(key::Id) : std::nullopt;
  if (!id) return E_FAIL;
  Dispatch(*id, message);
  return S_OK;
}

// On the delivery thread, which ends with it. The elements' data stays, but follows the service no
// more, and whoever shows it must be told.
void IPCConnection::OnLost() {
  trace::Warning("the connection to the service is lost");
  lost_ = true;
  const std::shared_ptr<Subscribers> subscribers = subscribers_;
  subscribers->ForEach([](const Subscriber& subscriber) {
    if (subscriber.callback) subscriber.callback->OnElementChanged(PropertyBag(), subscriber.id);
  });
}

// The callback may let go of this connection, so nothing of it but the list, which the delivery
// holds, is touched afterwards. A push that finds no subscriber is parked under the parked lock,
// where a subscriber that came meanwhile is seen, so that it either gets the push or finds it
// parked.
void IPCConnection::Dispatch(DWORD id, const PropertyBag& message) {
  const std::shared_ptr<Subscribers> subscribers = subscribers_;
  const auto deliver = [&](const Subscriber& subscriber) {
    if (subscriber.callback) subscriber.callback->OnElementChanged(message, id);
  };
  if (subscribers->ForFirst(Of(id), deliver)) return;
  {
    const std::lock_guard lock(parked_mutex_);
    if (!subscribers->Contains(Of(id))) {
      parked_[id] = message;
      return;
    }
  }
  subscribers->ForFirst(Of(id), deliver);
}

}  // namespace zv
