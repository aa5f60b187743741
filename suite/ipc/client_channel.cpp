#include <vector>

#include "platform/kq/lock_order.h"
#include "platform/kq/object.h"
#include "platform/kq/result.h"
#include "platform/os/installation.h"
#include "platform/os/thread.h"
#include "platform/os/trace.h"
#include "suite/ipc/channels.h"
#include "suite/ipc/handler_table.h"
#include "suite/ipc/socket.h"

namespace zv::ipc {
namespace {

constexpr std::size_t kMaxIdleConnections = 4;
constexpr DWORD kTopicKey = 0;

using ConnectionPtr = std::shared_ptr<Connection>;

// The answer to a subscription, from the thread that reads it to the one that asked.
class Subscription {
 public:
  void Answer(HRESULT result) {
    result_ = result;
    answered_.Set();
  }

  HRESULT Wait() const {
    answered_.Wait();
    return result_;
  }

 private:
  os::Event answered_;
  HRESULT result_ = S_OK;  // Written before the event is set, read after it.
};

// The connections of one channel. Losing any of them loses the channel, so that a client never
// talks to a later server as though it had missed nothing.
class Client {
 public:
  // A service is served with full rights, and a user's own channel by himself. Whoever else answers
  // has only put a socket where he could, and counts as nobody. A user with full rights comes in
  // by his own door where there is one.
  HRESULT Open(TextView name) {
    ConnectionPtr first;
    path_ = os::SharedRunPath(name);
    HRESULT opened = kNoSuchChannel;
    if (os::HasFullRights(os::CurrentUser())) {
      const Text everyones = std::exchange(path_, FullRightsPath(path_));
      opened = AddConnection(first);
      if (Failed(opened)) path_ = everyones;
    }
    if (Failed(opened)) opened = AddConnection(first);
    if (Succeeded(opened) && !first->peer().full_rights) opened = kNoSuchChannel;
    if (opened == kNoSuchChannel) {
      path_ = os::UserRunPath(name);
      opened = AddConnection(first);
      if (Succeeded(opened) && first->peer().user != os::CurrentUser()) opened = kNoSuchChannel;
    }
    if (Failed(opened)) return opened;
    server_ = first->peer().user;
    idle_.reserve(kMaxIdleConnections);
    idle_.push_back(std::move(first));
    return S_OK;
  }

  HandlerTable& handlers() { return handlers_; }

  HRESULT Call(const Guid& message, const OptionalBag& request, OptionalBag& reply) {
    Frame frame{FrameKind::kRequest, message, S_OK, request};
    ConnectionPtr connection;
    ZV_RETURN_IF_FAILED(Exchange(frame, connection));
    // The refused connection ends, and the channel holds.
    if (IsRefusal(frame)) return frame.result;
    reply = std::move(frame.bag);
    Keep(std::move(connection));
    return frame.result;
  }

  // Has a connection ready for the next request, as long as the channel holds.
  void Prepare() {
    ConnectionPtr connection;
    if (Succeeded(TakeConnection(connection))) Keep(std::move(connection));
  }

  // Only asks: the answer is read by the thread that delivers the pushes.
  HRESULT SendSubscription(const std::optional<Guid>& topic, ConnectionPtr& out) {
    Frame frame{FrameKind::kSubscribe};
    if (topic) frame.bag = PropertyBag{{kTopicKey, *topic}};
    return Send(frame, out);
  }

  // The server's answer says that no push from then on is missed. Without it the channel is lost,
  // and nothing else is told, since the one who subscribed hears of it.
  void Deliver(Connection& connection, const os::Event& stop, Subscription& subscription) {
    Frame answer;
    const HRESULT answered =
        Guarded(E_OUTOFMEMORY, [&] { return ReceiveReply(connection, answer); });
    if (Succeeded(answered) && IsRefusal(answer)) return subscription.Answer(answer.result);
    subscription.Answer(Succeeded(answered) ? S_OK : Lose(answered));
    if (Failed(answered)) return;
    Guarded([&] {
      for (Frame push;
           connection.Receive(push) && push.kind == FrameKind::kPush && !stop.IsSet();) {
        OptionalBag unused;
        handlers_.Dispatch(push, connection.peer(), unused);
      }
    });
    Lose();
    if (stop.IsSet()) return;
    OptionalBag unused;
    handlers_.Dispatch({FrameKind::kPush, kChannelLost}, connection.peer(), unused);
  }

  // Gives `why` back.
  HRESULT Lose(HRESULT why = E_BROKEN_PIPE) {
    const std::lock_guard lock(mutex_);
    lost_ = true;
    for (const auto& known : all_) {
      if (const ConnectionPtr connection = known.lock()) connection->Shutdown();
    }
    idle_.clear();
    return why;
  }

 private:
  HRESULT AddConnection(ConnectionPtr& out) {
    os::Descriptor socket;
    ZV_RETURN_IF_FAILED(Connect(path_, socket));
    auto connection = std::make_shared<Connection>(std::move(socket));
    const std::lock_guard lock(mutex_);
    if (lost_) return E_BROKEN_PIPE;
    std::erase_if(all_, [](const auto& known) { return known.expired(); });
    all_.push_back(connection);
    out = std::move(connection);
    return S_OK;
  }

  void Keep(ConnectionPtr connection) {
    const std::lock_guard lock(mutex_);
    if (!lost_ && idle_.size() < kMaxIdleConnections) idle_.push_back(std::move(connection));
  }

  HRESULT TakeConnection(ConnectionPtr& out) {
    {
      const std::lock_guard lock(mutex_);
      if (lost_) return E_BROKEN_PIPE;
      if (!idle_.empty()) {
        out = std::move(idle_.back());
        idle_.pop_back();
        return S_OK;
      }
    }
    const HRESULT added = AddConnection(out);
    if (added == kNoSuchChannel || (out && out->peer().user != server_)) return Lose();
    return added == kNoAnswer ? Lose(added) : added;
  }

  HRESULT Send(const Frame& frame, ConnectionPtr& connection) {
    const auto bytes = EncodeFrame(frame);
    if (!bytes) return E_INVALIDARG;
    ZV_RETURN_IF_FAILED(TakeConnection(connection));
    const HRESULT sent = connection->Send(*bytes);
    if (Succeeded(sent)) return sent;
    // A connection refused at once may have ended before it took the frame, and said why.
    Frame refusal;
    if (connection->Arrived() && connection->Receive(refusal) && IsRefusal(refusal)) {
      return refusal.result;
    }
    return Lose(sent);
  }

  // A server that takes nothing of the request counts as lost, as one that has gone does.
  static HRESULT ReceiveReply(Connection& connection, Frame& out) {
    ZV_RETURN_IF_FAILED(connection.ReceiveAnswer(out));
    return out.kind == FrameKind::kReply ? S_OK : E_BROKEN_PIPE;
  }

  // Replaces `frame` with the answer to it.
  HRESULT Exchange(Frame& frame, ConnectionPtr& connection) {
    ZV_RETURN_IF_FAILED(Send(frame, connection));
    const HRESULT received = ReceiveReply(*connection, frame);
    return Failed(received) ? Lose(received) : received;
  }

  Text path_;
  os::UserId server_ = 0;
  HandlerTable handlers_;

  LeafMutex mutex_{"a client's connections"};
  std::vector<std::weak_ptr<Connection>> all_;
  std::vector<ConnectionPtr> idle_;
  bool lost_ = false;
};

class ClientChannel final : public Object<IClientChannel> {
 public:
  ~ClientChannel() override { Close(); }

  HRESULT Open(TextView name) { return client_->Open(name); }

  HRESULT RegisterHandler(const Guid& message, Ref<IMessageHandler> handler) override {
    return Guarded(E_OUTOFMEMORY, [&] {
      const HRESULT registered = client_->handlers().Register(message, handler);
      return Failed(registered) ? registered : StartDelivery();
    });
  }

  HRESULT ChooseTopic(const Guid& topic) override {
    const std::lock_guard lock(delivery_mutex_);
    if (delivery_thread_.IsRunning()) return E_UNEXPECTED;
    topic_ = topic;
    return S_OK;
  }

  HRESULT Call(const Guid& message, const OptionalBag& request, OptionalBag& reply) override {
    return Guarded(E_OUTOFMEMORY, [&] { return client_->Call(message, request, reply); });
  }

  HRESULT Close() override {
    const std::shared_ptr<Client> client =
        client_;  // Releasing a handler may release this channel.
    delivery_thread_.RequestExit();
    client->Lose();
    delivery_thread_.Stop();
    client->handlers().Clear();
    return S_OK;
  }

 private:
  // The thread starts, and the first request's connection is opened, while the subscription
  // travels. It returns only once the subscription is in effect.
  HRESULT StartDelivery() {
    const std::lock_guard lock(delivery_mutex_);
    if (delivery_thread_.IsRunning()) return S_OK;
    ConnectionPtr connection;
    if (const HRESULT sent = client_->SendSubscription(topic_, connection); Failed(sent)) {
      return sent;
    }
    // The thread shares the client, since a handler may let go of this channel.
    const auto subscription = std::make_shared<Subscription>();
    const auto deliver = [client = client_, connection, subscription](const os::Event& stop) {
      client->Deliver(*connection, stop, *subscription);
    };
    if (!delivery_thread_.Start("kqIPC_Delivery", deliver)) {
      connection->Shutdown();
      return E_TOO_MANY_THREADS;
    }
    client_->Prepare();
    const HRESULT subscribed = subscription->Wait();
    // A later handler must not take the ending thread for a subscription.
    if (Failed(subscribed)) delivery_thread_.Stop();
    return subscribed;
  }

  const std::shared_ptr<Client> client_ = std::make_shared<Client>();
  RankedMutex<LockRank::kDelivery> delivery_mutex_{"a client channel's delivery"};
  std::optional<Guid> topic_;
  os::Thread delivery_thread_;
};

}  // namespace

HRESULT OpenClientChannel(TextView name, Ref<IClientChannel>& out) {
  const auto channel = MakeRef<ClientChannel>();
  const HRESULT opened = channel->Open(name);
  if (Succeeded(opened)) {
    out = channel;
  } else {
    trace::Info("cannot open channel {}: {}", name, trace::Code{opened});
  }
  return opened;
}

}  // namespace zv::ipc
