#include <fcntl.h>
#include <sys/socket.h>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <deque>
#include <list>

#include "platform/kq/object.h"
#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/named_object.h"
#include "platform/os/thread.h"
#include "platform/os/timer.h"
#include "platform/os/trace.h"
#include "suite/ipc/budget.h"
#include "suite/ipc/channels.h"
#include "suite/ipc/handler_table.h"
#include "suite/ipc/socket.h"

namespace zv::ipc {
namespace {

using Protocol = asio::local::stream_protocol;
using Scope = os::NamedObject::Scope;

// Two threads take turns at waiting and at answering, so that one request wakes just one of them,
// which answers it. Beyond those the pool grows only while every thread is busy in a request.
constexpr std::size_t kFewestThreads = 2;

// Ends a connection that holds a frame it does not finish.
constexpr Duration kUnfinishedFrameTimeout = 10s;

constexpr DWORD kTopicKey = 0;

bool Matches(const Audience& audience, const std::optional<Guid>& topic, os::UserId user) {
  return audience.topic == topic && (!audience.user || audience.user == user);
}

// The clients that receive pushes. Their sockets never block. What waits for a slow one counts
// against its user's budget.
class Subscribers {
 public:
  // `greeting` reaches the client ahead of every push, and no push after it is missed.
  void Add(Protocol::socket socket, const Peer& peer, Held connection, std::optional<Guid> topic,
           const Bytes& greeting) {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    const auto client = std::make_shared<Client>(std::move(socket), peer, std::move(connection));
    client->topic = topic;
    clients_.push_back(client);
    const bool greeted = Guarded(false, [&] {
      WatchForEnd(client);
      return Send(client, greeting);
    });
    if (!greeted) Drop(client);
  }

  void Publish(const Audience& audience, const Bytes& frame) {
    const std::lock_guard lock(mutex_);
    for (auto next = clients_.begin(); next != clients_.end();) {
      const ClientPtr& client = *next++;
      if (!Matches(audience, client->topic, client->peer.user)) continue;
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
    Client(Protocol::socket socket, const Peer& peer, Held connection)
        : socket(std::move(socket)),
          peer(peer),
          connection(std::move(connection)),
          held(peer, Resource::kBytes) {}
    Protocol::socket socket;
    const Peer peer;
    Held connection;
    std::optional<Guid> topic;
    Bytes backlog;
    Held held;
  };
  using ClientPtr = std::shared_ptr<Client>;

  // The functions below run with `mutex_` held; false means that the client is lost.

  bool Send(const ClientPtr& client, std::span<const std::uint8_t> bytes) {
    if (client->backlog.empty()) {
      asio::error_code error;
      bytes =
          bytes.subspan(client->socket.write_some(asio::buffer(bytes.data(), bytes.size()), error));
      if (error && error != asio::error::would_block) return false;
      if (bytes.empty()) {
        client->held.Release();
        return true;
      }
      WhenReady(client, Protocol::socket::wait_write, [this](const ClientPtr& ready) {
        return Send(ready, std::exchange(ready->backlog, {}));
      });
    }
    const std::size_t waiting = client->backlog.size() + bytes.size();
    if (waiting > kMaxPushBacklog || !client->held.Resize(waiting)) {
      trace::Warning("a client of user {} has stopped reading its pushes and is disconnected",
                     client->peer.user);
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
    client->backlog = {};
    client->held.Release();
    client->connection.Release();
    clients_.remove(client);
  }

  std::mutex mutex_;
  std::list<ClientPtr> clients_;
  bool closed_ = false;
};

class Server;

// One client's connection, from its first byte until it ends or subscribes. It holds no thread
// while it waits: the thread that finds a request readable answers it, then waits for the next.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server& server, Protocol::socket socket, const Peer& peer, Held connection)
      : server_(server),
        socket_(std::move(socket)),
        peer_(peer),
        connection_(std::move(connection)),
        unfinished_(peer, Resource::kBytes),
        unsent_(peer, Resource::kBytes) {}

  void Start() { ReadMore(); }

  // From any thread. The waiting operation then finds the end.
  void Shutdown() {
    const std::lock_guard lock(socket_mutex_);
    if (socket_.is_open()) ::shutdown(socket_.native_handle(), SHUT_RDWR);
  }

  // Once no thread serves the channel any more.
  void Release() {
    Close();
    connection_.Release();
  }

  // Ends the connection when the frame that began then is still unfinished.
  void ExpireFrameBegunAt(Duration begun) {
    if (frame_begun_.load() != begun) return;
    trace::Warning("user {} has not finished a frame in {} s", peer_.user,
                   kUnfinishedFrameTimeout / 1s);
    Shutdown();
  }

 private:
  static constexpr Duration kNoFrame = Duration::min();

  // Asio tries the read at once, so bytes that came before it watched the socket, or while the last
  // request was answered, are found without waiting for more.
  void ReadMore() {
    const std::span<std::uint8_t> space = reader_.Space();
    socket_.async_read_some(asio::buffer(space.data(), space.size()),
                            [self = shared_from_this()](asio::error_code error, std::size_t size) {
                              if (error) return self->End();
                              self->reader_.Filled(size);
                              self->Continue();
                            });
  }

  // Answers what has arrived, then reads on, or waits until an answer has been taken.
  void Continue() {
    switch (AnswerArrived()) {
      case Step::kRead: return ReadMore();
      case Step::kWait: return;
      case Step::kEnd: return End();
    }
  }

  enum class Step { kRead, kWait, kEnd };

  Step AnswerArrived() {
    for (Frame frame;;) {
      switch (reader_.Next(frame)) {
        case FrameReader::Status::kMalformed:
          trace::Error("user {} sent a malformed frame", peer_.user);
          return Step::kEnd;
        case FrameReader::Status::kNeedMore: return HoldUnfinished() ? Step::kRead : Step::kEnd;
        case FrameReader::Status::kFrame:
          frame_begun_ = kNoFrame;
          if (frame.kind == FrameKind::kSubscribe)
            return Subscribe(frame) ? Step::kWait : Step::kEnd;
          if (frame.kind != FrameKind::kRequest) return Step::kEnd;
          switch (Answer(frame)) {
            case Sent::kAll: continue;
            case Sent::kLater: return Step::kWait;
            case Sent::kNothing: return Step::kEnd;
          }
      }
    }
  }

  bool HoldUnfinished() {
    if (!unfinished_.Resize(reader_.buffered())) {
      trace::Warning("user {} holds too many unfinished frames; one is closed", peer_.user);
      return false;
    }
    if (reader_.buffered() > 0 && frame_begun_.load() == kNoFrame) WatchFrame();
    return true;
  }

  void WatchFrame();

  enum class Sent { kAll, kLater, kNothing };

  Sent Answer(Frame& request);
  bool Subscribe(const Frame& request);

  // What the socket does not take at once waits, within the budget, for the client to read it.
  Sent Send(Bytes bytes) {
    asio::error_code error;
    const std::size_t sent = socket_.write_some(asio::buffer(bytes), error);
    if (error && error != asio::error::would_block && error != asio::error::interrupted) {
      return Sent::kNothing;
    }
    if (sent == bytes.size()) return Sent::kAll;
    if (!unsent_.Resize(bytes.size() - sent)) {
      trace::Warning("user {} leaves too many answers unread", peer_.user);
      return Sent::kNothing;
    }
    const auto rest = std::make_shared<Bytes>(std::move(bytes));
    asio::async_write(socket_, asio::buffer(*rest) + sent,
                      [self = shared_from_this(), rest](asio::error_code failed, std::size_t) {
                        self->unsent_.Release();
                        if (failed) return self->End();
                        self->Continue();
                      });
    return Sent::kLater;
  }

  void End() { Close(); }

  void Close() {
    const std::lock_guard lock(socket_mutex_);
    asio::error_code ignored;
    socket_.close(ignored);
    unfinished_.Release();
    unsent_.Release();
  }

  Server& server_;
  std::mutex socket_mutex_;  // Keeps Shutdown from a descriptor that is closed and reused.
  Protocol::socket socket_;
  const Peer peer_;
  Held connection_;
  FrameReader reader_;
  Held unfinished_;
  Held unsent_;
  std::atomic<Duration> frame_begun_ = kNoFrame;
};

// The time-outs of unfinished frames, in the order in which they run out, since all are alike.
// Its timer, and with it a thread, exists once a frame has been slow.
class FrameWatch {
 public:
  void Add(Duration begun, std::weak_ptr<Session> session) {
    const std::lock_guard lock(mutex_);
    if (stopped_) return;
    frames_.emplace_back(begun, std::move(session));
    if (frames_.size() == 1) static_cast<void>(timer_.Start(kUnfinishedFrameTimeout));
  }

  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
      frames_.clear();
    }
    timer_.Stop();
  }

 private:
  void Expire() {
    std::vector<std::pair<Duration, std::shared_ptr<Session>>> expired;
    {
      const std::lock_guard lock(mutex_);
      const Duration now = os::Uptime();
      while (!frames_.empty() && frames_.front().first + kUnfinishedFrameTimeout <= now) {
        if (auto session = frames_.front().second.lock()) {
          expired.emplace_back(frames_.front().first, std::move(session));
        }
        frames_.pop_front();
      }
      if (!frames_.empty()) {
        static_cast<void>(timer_.Start(frames_.front().first + kUnfinishedFrameTimeout - now));
      }
    }
    for (const auto& [begun, session] : expired) session->ExpireFrameBegunAt(begun);
  }

  std::mutex mutex_;
  std::deque<std::pair<Duration, std::weak_ptr<Session>>> frames_;
  bool stopped_ = false;
  os::Timer timer_{"kqIPC_Timeout", [this](const os::Event&) { Expire(); }};
};

// Shared with the threads that serve it, since a handler may close its own channel.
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
  FrameWatch& frame_watch() { return frame_watch_; }

  HRESULT Start() {
    const std::lock_guard lock(mutex_);
    if (closed_ || acceptor_.is_open()) return E_UNEXPECTED;
    os::Descriptor socket;
    if (const HRESULT listening = Listen(path_, socket); Failed(listening)) return listening;
    asio::error_code error;
    acceptor_.assign(Protocol(), socket.get(), error);
    if (error) return E_UNEXPECTED;
    socket.Detach();
    Accept();
    // A listener that no thread serves would let its clients wait for ever.
    std::size_t started = 0;
    while (started < kFewestThreads && Guarded(false, [&] { return AddThread(); })) ++started;
    if (started > 0) return S_OK;
    acceptor_.close(error);
    Guarded([&] { os::RemoveFile(path_); });
    return E_TOO_MANY_THREADS;
  }

  // Around a handler. The last idle thread to start one brings another, so that a handler that
  // waits for minutes holds up no other client.
  void BeginRequest() {
    const std::lock_guard lock(mutex_);
    if (++busy_ >= running_ && !closed_) Guarded(false, [&] { return AddThread(); });
  }
  void EndRequest() {
    const std::lock_guard lock(mutex_);
    --busy_;
  }

  void Close() {
    std::vector<std::shared_ptr<Session>> sessions;
    {
      const std::lock_guard lock(mutex_);
      if (std::exchange(closed_, true)) return;
      for (const auto& known : sessions_) {
        if (auto session = known.lock()) sessions.push_back(std::move(session));
      }
      sessions_.clear();
    }
    for (const auto& session : sessions) session->Shutdown();
    frame_watch_.Stop();
    context_.stop();
    std::list<os::Thread> threads;
    {
      const std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    threads.clear();  // Joins all but the caller's own.
    if (!path_.empty()) Guarded([&] { os::RemoveFile(path_); });
    asio::error_code ignored;
    acceptor_.close(ignored);
    for (const auto& session : sessions) session->Release();
    subscribers_.Close();
    handlers_.Clear();
    name_.Close();
  }

  void Remember(const std::shared_ptr<Session>& session) {
    const std::lock_guard lock(mutex_);
    std::erase_if(sessions_, [](const auto& known) { return known.expired(); });
    sessions_.push_back(session);
  }

 private:
  // With `mutex_` held.
  bool AddThread() {
    threads_.remove_if([](const os::Thread& thread) { return !thread.IsRunning(); });
    const bool started = threads_.emplace_back().Start(
        "kqIPC_Server", [self = shared_from_this()](const os::Event& stop) { self->Run(stop); });
    if (started) ++running_;
    return started;
  }

  void Run(const os::Event& stop) {
    while (!stop.IsSet() && !context_.stopped()) {
      Guarded([&] { context_.run_one(); });
      const std::lock_guard lock(mutex_);
      if (running_ > kFewestThreads && running_ - busy_ > 1) {
        --running_;
        return;
      }
    }
  }

  // The listener is only waited for: accepting through Asio would leave no way to go on when it
  // fails to take over a new socket. Short of memory, the next try is made at once, since a
  // listener that stops would leave its clients waiting for ever.
  void Accept() {
    constexpr int kTries = 3;
    const auto readable = [this](asio::error_code error) {
      if (error == asio::error::operation_aborted) return;
      AcceptWaiting();
      Accept();
    };
    for (int attempt = 0; attempt < kTries; ++attempt) {
      if (Guarded([&] { acceptor_.async_wait(Protocol::acceptor::wait_read, readable); })) return;
    }
    trace::Error("a channel accepts no more clients");
  }

  void AcceptWaiting() {
    for (;;) {
      os::Descriptor socket(
          accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!socket) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE) Shed();
        return;
      }
      Guarded([&] { Admit(std::move(socket)); });
    }
  }

  // Over his budget a client is closed at once, so that he queues nobody else behind him.
  void Admit(os::Descriptor descriptor) {
    const Peer peer = PeerOf(descriptor.get());
    Held connection(peer, Resource::kConnections);
    if (!connection.Resize(1)) {
      trace::Info("user {} has too many connections; one more is refused", peer.user);
      return;
    }
    Protocol::socket socket(context_);
    asio::error_code error;
    socket.assign(Protocol(), descriptor.get(), error);
    if (error) return;
    descriptor.Detach();
    socket.non_blocking(true, error);  // Asio must know, or it waits where a read would block.
    if (error) return;
    const auto session =
        std::make_shared<Session>(*this, std::move(socket), peer, std::move(connection));
    Remember(session);
    session->Start();
  }

  // Out of descriptors, the oldest waiting client is let go, so that the queue moves on and the
  // listener's readiness does not spin.
  void Shed() {
    spare_ = os::Descriptor();
    const os::Descriptor dropped(
        accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC));
    spare_ = os::Descriptor(open("/dev/null", O_RDONLY | O_CLOEXEC));
  }

  os::NamedObject name_;
  Text path_;
  HandlerTable handlers_;
  Subscribers subscribers_;
  FrameWatch frame_watch_;

  std::mutex mutex_;
  std::vector<std::weak_ptr<Session>> sessions_;
  std::list<os::Thread> threads_;
  std::size_t running_ = 0;
  std::size_t busy_ = 0;
  bool closed_ = false;
  os::Descriptor spare_{open("/dev/null", O_RDONLY | O_CLOEXEC)};

  asio::io_context context_;
  const asio::executor_work_guard<asio::io_context::executor_type> work_ =
      asio::make_work_guard(context_);
  Protocol::acceptor acceptor_{context_};
};

void Session::WatchFrame() {
  const Duration now = os::Uptime();
  frame_begun_ = now;
  server_.frame_watch().Add(now, weak_from_this());
}

Session::Sent Session::Answer(Frame& request) {
  Frame reply{FrameKind::kReply, request.message};
  Held in_flight(peer_, Resource::kRequests);
  if (in_flight.Resize(1)) {
    server_.BeginRequest();
    reply.result = server_.handlers().Dispatch(request, peer_, reply.bag);
    server_.EndRequest();
  } else {
    trace::Info("user {} has too many requests in flight; one more is refused", peer_.user);
    reply.result = kOverBudget;
  }
  request.bag.reset();
  std::optional<Bytes> bytes = Guarded(std::nullopt, [&] { return EncodeFrame(reply); });
  if (!bytes) bytes = EncodeFrame({FrameKind::kReply, request.message, E_OUTOFMEMORY});
  return Send(std::move(*bytes));
}

bool Session::Subscribe(const Frame& request) {
  std::optional<Guid> topic;
  if (request.bag) topic = request.bag->Get<Guid>(kTopicKey);
  const auto greeting = EncodeFrame({FrameKind::kReply, request.message});
  const std::lock_guard lock(socket_mutex_);
  unfinished_.Release();
  server_.subscribers().Add(std::move(socket_), peer_, std::move(connection_), topic, *greeting);
  return true;
}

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
    return Publish(message, {}, data);
  }

  HRESULT Publish(const Guid& message, const Audience& audience, const OptionalBag& data) override {
    return Guarded(E_OUTOFMEMORY, [&] {
      const auto frame = EncodeFrame({FrameKind::kPush, message, S_OK, data});
      if (!frame) return E_INVALIDARG;
      server_->subscribers().Publish(audience, *frame);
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
