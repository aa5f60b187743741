#include "suite/common/lasting_channel.h"

#include "platform/kq/error_report.h"
#include "platform/os/trace.h"
#include "suite/common/siblings.h"

namespace zv::suite {

HRESULT LastingChannel::Open(TextView name, std::optional<Guid> topic, OnBack on_back,
                             std::shared_ptr<LastingChannel>& out) {
  return Guarded(E_OUTOFMEMORY, [&] {
    std::shared_ptr<LastingChannel> channel(new LastingChannel(name, topic, std::move(on_back)));
    Ref<IClientChannel> first;
    ZV_RETURN_IF_FAILED(channel->OpenOne(first));
    channel->channel_ = std::move(first);
    out = std::move(channel);
    return S_OK;
  });
}

LastingChannel::LastingChannel(TextView name, std::optional<Guid> topic, OnBack on_back)
    : name_(name), topic_(topic), on_back_(std::move(on_back)) {}

LastingChannel::~LastingChannel() { Close(); }

HRESULT LastingChannel::RegisterHandler(const Guid& message, MessageHandler::Function handler) {
  return Guarded(E_OUTOFMEMORY, [&] {
    const Ref<IMessageHandler> registered = MakeHandler(std::move(handler));
    Ref<IClientChannel> channel;
    bool first = false;
    {
      const std::lock_guard lock(mutex_);
      first = handlers_.empty();
      handlers_.emplace_back(message, registered);
      channel = channel_;
    }
    // A channel that is lost meanwhile is opened again with this handler too.
    if (!channel) return S_OK;
    if (first) ZV_RETURN_IF_FAILED(WatchLoss(*channel));
    return channel->RegisterHandler(message, registered);
  });
}

HRESULT LastingChannel::Call(const Guid& message, const OptionalBag& request, OptionalBag& reply) {
  Ref<IClientChannel> channel;
  ZV_RETURN_IF_FAILED(Current(channel));
  const HRESULT called = channel->Call(message, request, reply);
  if (called == E_BROKEN_PIPE) {
    const std::lock_guard lock(mutex_);
    // With handlers, the lost channel's own thread finds the server again and says so.
    if (channel_ == channel && handlers_.empty()) channel_ = nullptr;
  }
  return called;
}

void LastingChannel::Close() {
  closed_.Set();
  Ref<IClientChannel> channel;
  {
    const std::lock_guard lock(mutex_);
    std::swap(channel, channel_);
  }
  if (channel) channel->Close();
}

HRESULT LastingChannel::OpenOne(Ref<IClientChannel>& out) {
  std::vector<std::pair<Guid, Ref<IMessageHandler>>> handlers;
  {
    const std::lock_guard lock(mutex_);
    handlers = handlers_;
  }
  Ref<IClientChannel> channel;
  HRESULT result = OpenChannel(name_, channel);
  if (Succeeded(result) && topic_) result = channel->ChooseTopic(*topic_);
  if (Succeeded(result) && !handlers.empty()) result = WatchLoss(*channel);
  for (const auto& [message, handler] : handlers) {
    if (Succeeded(result)) result = channel->RegisterHandler(message, handler);
  }
  if (Failed(result)) {
    if (channel) channel->Close();
    return result;
  }
  out = std::move(channel);
  return S_OK;
}

// Only a channel that takes pushes hears that its server is lost, so this comes before the first.
HRESULT LastingChannel::WatchLoss(IClientChannel& channel) {
  const auto lost = [weak = weak_from_this(), identity = &channel](const Peer&, const PropertyBag&,
                                                                   OptionalBag&) {
    if (const auto self = weak.lock()) self->Lost(identity);
    return S_OK;
  };
  return channel.RegisterHandler(kChannelLost, MakeHandler(lost));
}

HRESULT LastingChannel::Current(Ref<IClientChannel>& out) {
  {
    const std::lock_guard lock(mutex_);
    if (closed_.IsSet()) return E_BROKEN_PIPE;
    if (channel_) {
      out = channel_;
      return S_OK;
    }
    if (!handlers_.empty()) return E_BROKEN_PIPE;
  }
  Ref<IClientChannel> fresh;
  ZV_RETURN_IF_FAILED(OpenOne(fresh));
  const std::lock_guard lock(mutex_);
  if (!channel_ && !closed_.IsSet()) channel_ = fresh;
  out = channel_ ? channel_ : fresh;
  return S_OK;
}

// On the lost channel's delivery thread, which the new channel's pushes do not wait for.
void LastingChannel::Lost(const IClientChannel* lost) {
  {
    const std::lock_guard lock(mutex_);
    if (channel_.get() != lost) return;
    channel_ = nullptr;
  }
  trace::Warning("the server of {} is lost; looking for it again", name_);
  for (Duration pause = kFirstPause; !closed_.IsSet(); pause = std::min(2 * pause, kLastPause)) {
    Ref<IClientChannel> fresh;
    if (Succeeded(OpenOne(fresh))) {
      {
        const std::lock_guard lock(mutex_);
        if (!closed_.IsSet() && !channel_) std::swap(channel_, fresh);
      }
      if (fresh) {
        fresh->Close();  // This object has closed meanwhile.
        return;
      }
      trace::Warning("the server of {} is back", name_);
      if (on_back_) Guarded([&] { on_back_(); });
      return;
    }
    closed_.Wait(pause);
  }
}

}  // namespace zv::suite
