#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <list>

#include "platform/kq/object.h"
#include "platform/kq/result.h"
#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/named_object.h"
#include "platform/os/thread.h"
#include "platform/os/trace.h"
#include "suite/ipc/channels.h"
#include "suite/ipc/handler_table.h"
#include "suite/ipc/socket.h"

namespace zv::ipc {
namespace {

using Protocol = asio::local::stream_protocol;
using Scope = os::NamedObject::Scope;

// Out of descriptors, trying again at once would only spin.
constexpr Duration kAcceptPause = 100ms;

// The clients that receive pushes. Their sockets never block.
class Subscribers {
 public:
  explicit Subscribers(asio::io_context& context) : context_(context) {}

  // `greeting` reaches the client ahead of every push, and no push after it is missed.
  void Add(os::Descriptor socket, const Bytes& greeting) {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    const auto client = std::make_shared<Client>(context_);
    client->socket.assign(Protocol(), socket.get());
    socket.Detach();
    client->socket.non_blocking(true);
    clients_.push_back(client);
    const bool greeted = Guarded(false, [&] {
      WatchForEnd(client);
      return Send(client, greeting);
    });
    if (!greeted) Drop(client);
  }

  void Broadcast(const Bytes& frame) {
    const std::lock_guard lock(mutex_);
    for (auto next = clients_.begin(); next != clients_.end();) {
      const ClientPtr& client = *next++;
      // A client that has missed a push must not believe that it is up to date.
      if (!Guarded(false, [&] { return Send(client, frame); })) Drop(client);
    }
  }

  void Close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    while (!clients_.empty()) Drop(clients_.front());
  }

 private:
  struct Client {
    explicit Client(asio::io_context& context) : socket(context) {}
    Protocol::socket socket;
    Bytes backlog;
  };
  using ClientPtr = std::shared_ptr<Client>;

  // The functions below run with `mutex_` held; false means that the client is lost.

  bool Send(const ClientPtr& client, std::span<const std::uint8_t> bytes) {
    if (client->backlog.empty()) {
      asio::error_code error;
      bytes =
          bytes.subspan(client->socket.write_some(asio::buffer(bytes.data(), bytes.size()), error));
      if (error && error != asio::error::would_block) return false;
      if (bytes.empty()) return true;
      WhenReady(client, Protocol::socket::wait_write, [this](const ClientPtr& ready) {
        return Send(ready, std::exchange(ready->backlog, {}));
      });
    }
    if (client->backlog.size() + bytes.size() > kMaxPushBacklog) {
      trace::Warning("a client has stopped reading its pushes and is disconnected");
      return false;
    }
    client->backlog.insert(client->backlog.end(), bytes.begin(), bytes.end());
    return true;
  }

  // A subscriber has nothing more to say, so anything to read is its end. The socket itself is
  // asked, since a readiness can be stale: Asio may hand an event that it had already collected for
  // a socket closed meanwhile to the next socket that it registers.
  void WatchForEnd(const ClientPtr& client) {
    WhenReady(client, Protocol::socket::wait_read, [this](const ClientPtr& ready) {
      std::uint8_t byte = 0;
      asio::error_code error;
      ready->socket.receive(asio::buffer(&byte, 1), Protocol::socket::message_peek, error);
      if (error != asio::error::would_block && error != asio::error::interrupted) return false;
      WatchForEnd(ready);
      return true;
    });
  }

  template <class Step>
  void WhenReady(const ClientPtr& client, Protocol::socket::wait_type type, Step step) {
    client->socket.async_wait(type, [this, client, step](asio::error_code error) {
      const std::lock_guard lock(mutex_);
      if (error || !Guarded(false, [&] { return step(client); })) Drop(client);
    });
  }

  void Drop(const ClientPtr& client) {
    asio::error_code ignored;
    client->socket.close(ignored);
    clients_.remove(client);
  }

  asio::io_context& context_;
  std::mutex mutex_;
  std::list<ClientPtr> clients_;
  bool closed_ = false;
};

// Shared with the threads of its connections, since a handler may close its own channel.
class Server : public std::enable_shared_from_this<Server> {
 public:
  HRESULT Claim(TextView name) {
    const bool full_rights = os::HasFullRights(os::CurrentUser());
    if (!full_rights && os::NamedObject::Exists(name, Scope::kInstallation)) {
      return E_ALREADY_EXISTS;
    }
    const HRESULT claimed = name_.Create(name, full_rights ? Scope::kInstallation : Scope::kUser);
    if (Succeeded(claimed)) path_ = full_rights ? os::SharedRunPath(name) : os::UserRunPath(name);
    return claimed;
  }

  HandlerTable& handlers() { return handlers_; }
  Subscribers& subscribers() { return subscribers_; }

  HRESULT Start() {
    const std::lock_guard lock(mutex_);
    if (closed_ || listener_.is_open()) return E_UNEXPECTED;
    os::Descriptor socket;
    ZV_RETURN_IF_FAILED(Listen(path_, socket));
    listener_.assign(socket.get());
    socket.Detach();
    return io_thread_.Start("kqIPC_Channel", [this](const os::Event& stop) { RunIo(stop); })
               ? S_OK
               : E_TOO_MANY_THREADS;
  }

  void Close() {
    std::list<Session> sessions;
    {
      const std::lock_guard lock(mutex_);
      if (std::exchange(closed_, true)) return;
      for (const Session& session : sessions_) {
        if (const auto connection = session.connection.lock()) connection->Shutdown();
      }
      sessions.swap(sessions_);
    }
    io_thread_.RequestExit();
    context_.stop();
    io_thread_.Stop();
    if (!path_.empty()) Guarded([&] { os::RemoveFile(path_); });
    asio::error_code ignored;
    listener_.close(ignored);
    subscribers_.Close();
    sessions.clear();
    handlers_.Clear();
    name_.Close();
  }

 private:
  struct Session {
    std::weak_ptr<Connection> connection;
    os::Thread thread;
  };

  void RunIo(const os::Event& stop) {
    const auto keep_running = asio::make_work_guard(context_);
    bool waiting = false;
    while (!stop.IsSet()) {
      const bool served = Guarded(false, [&] {
        if (waiting) return context_.run_one() > 0;
        listener_.async_wait(asio::posix::descriptor_base::wait_read,
                             [&waiting](asio::error_code) { waiting = false; });
        waiting = true;
        return true;
      });
      if (!served || (!waiting && !Guarded(false, [&] { return AcceptAll(); }))) {
        stop.Wait(kAcceptPause);
      }
    }
  }

  bool AcceptAll() {
    os::Descriptor socket;
    HRESULT accepted;
    while ((accepted = Accept(listener_.native_handle(), socket)) == S_OK) {
      auto connection = std::make_shared<Connection>(std::move(socket));
      const std::lock_guard lock(mutex_);
      if (closed_) return true;
      sessions_.remove_if([](const Session& session) { return !session.thread.IsRunning(); });
      Session& session = sessions_.emplace_back();
      session.connection = connection;
      const auto serve = [self = shared_from_this(), connection](const os::Event&) {
        self->Serve(*connection);
      };
      if (!session.thread.Start("kqIPC_Request", serve)) return false;
    }
    if (Failed(accepted)) trace::Error("cannot accept a client: {}", trace::Code{accepted});
    return Succeeded(accepted);
  }

  void Serve(Connection& connection) {
    for (Frame request; connection.Receive(request);) {
      Frame reply{FrameKind::kReply, request.message};
      if (request.kind == FrameKind::kSubscribe) {
        subscribers_.Add(connection.Duplicate(), *EncodeFrame(reply));
      }
      if (request.kind != FrameKind::kRequest) return;
      reply.result = handlers_.Dispatch(request, connection.peer(), reply.bag);
      request.bag.reset();
      std::optional<Bytes> bytes = Guarded(std::nullopt, [&] { return EncodeFrame(reply); });
      if (!bytes) bytes = EncodeFrame({FrameKind::kReply, request.message, E_OUTOFMEMORY});
      if (!connection.Send(*bytes)) return;
    }
  }

  os::NamedObject name_;
  Text path_;
  HandlerTable handlers_;
  asio::io_context context_;
  asio::posix::stream_descriptor listener_{context_};
  Subscribers subscribers_{context_};
  os::Thread io_thread_;

  std::mutex mutex_;
  std::list<Session> sessions_;
  bool closed_ = false;
};

class ServerChannel final : public Object<IServerChannel> {
 public:
  ~ServerChannel() override { server_->Close(); }

  HRESULT Claim(TextView name) { return server_->Claim(name); }

  HRESULT RegisterHandler(const Guid& message, Ref<IMessageHandler> handler) override {
    return Guarded(E_OUTOFMEMORY, [&] { return server_->handlers().Register(message, handler); });
  }

  HRESULT Start() override {
    return Guarded(E_OUTOFMEMORY, [&] { return server_->Start(); });
  }

  HRESULT Broadcast(const Guid& message, const OptionalBag& data) override {
    return Guarded(E_OUTOFMEMORY, [&] {
      const auto frame = EncodeFrame({FrameKind::kPush, message, S_OK, data});
      if (!frame) return E_INVALIDARG;
      server_->subscribers().Broadcast(*frame);
      return S_OK;
    });
  }

  HRESULT Close() override {
    std::shared_ptr(server_)->Close();  // Releasing the handlers may release this channel.
    return S_OK;
  }

 private:
  const std::shared_ptr<Server> server_ = std::make_shared<Server>();
};

}  // namespace

HRESULT CreateServerChannel(TextView name, Ref<IServerChannel>& out) {
  const auto channel = MakeRef<ServerChannel>();
  const HRESULT claimed = channel->Claim(name);
  if (Succeeded(claimed)) out = channel;
  return claimed;
}

}  // namespace zv::ipc
