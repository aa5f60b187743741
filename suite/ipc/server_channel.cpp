// The server end of a channel, as the suite's modules see it.
#include "platform/kq/object.h"
#include "suite/ipc/channels.h"
#include "suite/ipc/server.h"
#include "suite/ipc/subscribers.h"

namespace zv::ipc {
namespace {

// The interface calls that may allocate run inside Guarded, which turns such a failure into
// E_OUTOFMEMORY for the caller.
class ServerChannel final : public Object<IServerChannel> {
 public:
  // Watches share the server and may outlive this object, so it is closed here and not left to its
  // last reference.
  ~ServerChannel() override { server_->Close(); }

  HRESULT Claim(TextView name) { return server_->Claim(name); }

  HRESULT RegisterHandler(const Guid& message, Ref<IMessageHandler> handler) override {
    return Guarded(E_OUTOFMEMORY, [&] { return server_->handlers().Register(message, handler); });
  }

  HRESULT Start() override {
    return Guarded(E_OUTOFMEMORY, [&] { return server_->Start(); });
  }

  HRESULT Broadcast(const Guid& message, TextView subject, const OptionalBag& data) override {
    return Publish(message, {}, subject, data);
  }

  HRESULT Publish(const Guid& message, const Audience& audience, TextView subject,
                  const OptionalBag& data) override {
    return Push(message, audience, subject, data, Subscribers::Sending::kSoon);
  }

  // Differs from Broadcast only in passing kByFlush where Broadcast ends up passing kSoon.
  HRESULT Queue(const Guid& message, TextView subject, const OptionalBag& data) override {
    return Push(message, {}, subject, data, Subscribers::Sending::kByFlush);
  }

  HRESULT Flush() override {
    return Guarded(E_OUTOFMEMORY, [&] {
      server_->subscribers()->Flush();
      return S_OK;
    });
  }

  // The push is encoded now, not when it is needed. One that cannot be encoded gives E_INVALIDARG
  // and leaves the earlier catch-up in place.
  HRESULT SetCatchUp(const Guid& message, const PropertyBag& push) override {
    return Guarded(E_OUTOFMEMORY, [&] {
      auto frame = EncodeFrame({FrameKind::kPush, message, S_OK, push});
      if (!frame) return E_INVALIDARG;
      server_->subscribers()->SetCatchUp(message, std::make_shared<const Bytes>(std::move(*frame)));
      return S_OK;
    });
  }

  HRESULT Close() override {
    // The temporary copy keeps the server alive until its Close returns, even if server_ goes with
    // this channel. No member may be touched after this line.
    std::shared_ptr(server_)->Close();  // Releasing the handlers may release this channel.
    return S_OK;
  }

 private:
  // Encodes the frame once, into constant bytes that can be shared however many subscribers take
  // it. S_FALSE, when Publish reports nothing on its way, is still a success code, so a caller who
  // cares must compare with S_OK.
  HRESULT Push(const Guid& message, const Audience& audience, TextView subject,
               const OptionalBag& data, Subscribers::Sending sending) {
    return Guarded(E_OUTOFMEMORY, [&] {
      auto frame = EncodeFrame({FrameKind::kPush, message, S_OK, data});
      if (!frame) return E_INVALIDARG;
      const bool on_its_way = server_->subscribers()->Publish(
          audience, {message, Text(subject), std::make_shared<const Bytes>(std::move(*frame))},
          sending);
      return on_its_way ? S_OK : S_FALSE;
    });
  }

  const std::shared_ptr<Server> server_ = std::make_shared<Server>();
};

}  // namespace

HRESULT CreateServerChannel(TextView name, Ref<IServerChannel>& out) {
  const auto channel = MakeRef<ServerChannel>();
  const HRESULT claimed = channel->Claim(name);
  // A failed claim leaves out as it was, and dropping the channel closes its server.
  if (Succeeded(claimed)) out = channel;
  return claimed;
}

}  // namespace zv::ipc
