#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <thread>

#include "platform/kq/object.h"
#include "platform/kq/result.h"
#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/named_object.h"
#include "platform/os/timer.h"
#include "platform/os/trace.h"
#include "suite/ipc/budget.h"
#include "suite/ipc/channels.h"
#include "suite/ipc/handler_table.h"
#include "suite/ipc/poller.h"
#include "suite/ipc/socket.h"

namespace zv::ipc {
namespace {

using Scope = os::NamedObject::Scope;

// Ends a connection that holds a frame it does not finish.
constexpr Duration kUnfinishedFrameTimeout = 10s;

constexpr DWORD kTopicKey = 0;

constexpr std::uint32_t kReadable = EPOLLIN;
constexpr std::uint32_t kWritable = EPOLLOUT;

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

// What a nonblocking send took; nothing when the connection is lost.
std::optional<std::size_t> SendSome(int socket, std::span<const std::uint8_t> bytes) {
  const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent >= 0) return static_cast<std::size_t>(sent);
  if (WouldBlock()) return 0;
  return std::nullopt;
}

bool Matches(const Audience& audience, const std::optional<Guid>& topic, os::UserId user) {
  return audience.topic == topic && (!audience.user || audience.user == user);
}

class Server;

// A descriptor that one server watches. Its events are served only while the server is open, and
// the server's Close waits for those being served.
class ServerWatch : public Watch, public std::enable_shared_from_this<ServerWatch> {
 public:
  explicit ServerWatch(std::shared_ptr<Server> server) : server_(std::move(server)) {}
  void OnReady(std::uint32_t events) final;

 protected:
  virtual void Serve(std::uint32_t events) = 0;
  Server& server() const { return *server_; }

 private:
  const std::shared_ptr<Server> server_;
};

// The clients that receive pushes. Their sockets never block. What waits for a slow one counts
// against its user's budget.
class Subscribers {
 public:
  void Open(std::shared_ptr<Poller> poller) {
    const std::lock_guard lock(mutex_);
    poller_ = std::move(poller);
  }

  // `greeting` reaches the client ahead of every push, and no push after it is missed.
  void Add(std::shared_ptr<Server> server, os::Descriptor socket, const Peer& peer, Held connection,
           std::optional<Guid> topic, const Bytes& greeting) {
    const std::lock_guard lock(mutex_);
    if (closed_ || !poller_) return;
    const auto client =
        std::make_shared<Client>(std::move(server), std::move(socket), peer, std::move(connection));
    client->topic = topic;
    clients_.push_back(client);
    const bool greeted = Guarded(false, [&] {
      return poller_->Add(client, client->socket.get(), kReadable) && Send(client, greeting);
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
  struct Client final : ServerWatch {
    Client(std::shared_ptr<Server> server, os::Descriptor socket, const Peer& peer, Held connection)
        : ServerWatch(std::move(server)),
          socket(std::move(socket)),
          peer(peer),
          connection(std::move(connection)),
          held(peer, Resource::kBytes) {}
    void Serve(std::uint32_t events) override;

    os::Descriptor socket;
    const Peer peer;
    Held connection;
    std::optional<Guid> topic;
    Bytes backlog;
    Held held;
    bool dropped = false;
  };
  using ClientPtr = std::shared_ptr<Client>;

 public:
  // A subscriber has nothing more to say, so anything to read is its end. The socket itself is
  // asked, since an event may come for a readiness that a push has meanwhile used up.
  void OnReady(const ClientPtr& client, std::uint32_t events) {
    const std::lock_guard lock(mutex_);
    if (client->dropped) return;
    const bool alive = Guarded(false, [&] {
      if (!client->backlog.empty() && !Send(client, std::exchange(client->backlog, {}))) {
        return false;
      }
      if ((events & ~kWritable) != 0) {
        std::uint8_t byte = 0;
        if (recv(client->socket.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0 || !WouldBlock()) {
          return false;
        }
      }
      return Arm(client);
    });
    if (!alive) Drop(client);
  }

 private:
  // The functions below run with `mutex_` held; false means that the client is lost.

  bool Arm(const ClientPtr& client) {
    return poller_->Arm(*client, kReadable | (client->backlog.empty() ? 0 : kWritable));
  }

  bool Send(const ClientPtr& client, std::span<const std::uint8_t> bytes) {
    if (client->backlog.empty()) {
      const std::optional<std::size_t> sent = SendSome(client->socket.get(), bytes);
      if (!sent) return false;
      bytes = bytes.subspan(*sent);
      if (bytes.empty()) {
        client->held.Release();
        return true;
      }
    }
    const std::size_t waiting = client->backlog.size() + bytes.size();
    if (waiting > kMaxPushBacklog || !client->held.Resize(waiting)) {
      trace::Warning("a client of user {} has stopped reading its pushes and is disconnected",
                     client->peer.user);
      return false;
    }
    const bool was_empty = client->backlog.empty();
    client->backlog.insert(client->backlog.end(), bytes.begin(), bytes.end());
    return !was_empty || Arm(client);
  }

  void Drop(const ClientPtr& client) {
    if (poller_) poller_->Remove(*client);
    client->dropped = true;
    client->socket = os::Descriptor();
    client->backlog = {};
    client->held.Release();
    client->connection.Release();
    clients_.remove(client);
  }

  std::mutex mutex_;
  std::shared_ptr<Poller> poller_;
  std::list<ClientPtr> clients_;
  bool closed_ = false;
};

// One client's connection, from its first byte until it ends or subscribes. It holds no thread
// while it waits: the thread that the kernel wakes for its request answers it, then arms the
// socket for the next one.
class Session final : public ServerWatch {
 public:
  Session(std::shared_ptr<Server> server, os::Descriptor socket, const Peer& peer, Held connection)
      : ServerWatch(std::move(server)),
        socket_(std::move(socket)),
        peer_(peer),
        connection_(std::move(connection)),
        unfinished_(peer, Resource::kBytes),
        unsent_(peer, Resource::kBytes) {}

  // From any thread. The thread that serves it, or the next event, then finds the end.
  void Shutdown() {
    const std::lock_guard lock(socket_mutex_);
    if (socket_) ::shutdown(socket_.get(), SHUT_RDWR);
  }

  // Once no other thread serves the channel any more; the caller's own thread may, and then finds
  // the session ended.
  void Release() {
    End();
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

  enum class Step { kRead, kWait, kEnd, kGone };

  // Only one thread at a time has an event of a session, since it is armed once; the lock shows
  // the thread sanitizer that order, and keeps Release from a session that is being served.
  void Serve(std::uint32_t) override {
    const std::lock_guard serving(serving_mutex_);
    if (ended_) return;
    // A session that fails to go on is ended, so that its client is not left waiting.
    switch (Guarded(Step::kEnd, [&] { return Proceed(); })) {
      case Step::kRead:
        if (!Arm(kReadable)) End();
        return;
      case Step::kWait:
        if (!Arm(kWritable)) End();
        return;
      case Step::kEnd: End(); return;
      case Step::kGone: return;
    }
  }

  Step Proceed() {
    if (!waiting_.empty()) {
      const std::optional<std::size_t> sent =
          SendSome(socket_.get(), std::span(waiting_).subspan(waiting_sent_));
      if (!sent) return Step::kEnd;
      waiting_sent_ += *sent;
      if (waiting_sent_ < waiting_.size()) return Step::kWait;
      waiting_ = {};
      waiting_sent_ = 0;
      unsent_.Release();
      return AnswerArrived();
    }
    const std::span<std::uint8_t> space = reader_.Space();
    const ssize_t size = recv(socket_.get(), space.data(), space.size(), MSG_DONTWAIT);
    if (size < 0) return WouldBlock() ? Step::kRead : Step::kEnd;
    if (size == 0) return Step::kEnd;
    reader_.Filled(static_cast<std::size_t>(size));
    return AnswerArrived();
  }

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
            return Subscribe(frame) ? Step::kGone : Step::kEnd;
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
  bool Arm(std::uint32_t events);

  enum class Sent { kAll, kLater, kNothing };

  Sent Answer(Frame& request);
  bool Subscribe(const Frame& request);

  // What the socket does not take at once waits, within the budget, for the client to read it.
  Sent Send(Bytes bytes) {
    if (!socket_) return Sent::kNothing;
    const std::optional<std::size_t> sent = SendSome(socket_.get(), bytes);
    if (!sent) return Sent::kNothing;
    if (*sent == bytes.size()) return Sent::kAll;
    if (!unsent_.Resize(bytes.size() - *sent)) {
      trace::Warning("user {} leaves too many answers unread", peer_.user);
      return Sent::kNothing;
    }
    waiting_ = std::move(bytes);
    waiting_sent_ = *sent;
    return Sent::kLater;
  }

  // The watch goes before the descriptor, whose number may be reused.
  void End();

  std::mutex serving_mutex_;
  std::mutex socket_mutex_;  // Keeps Shutdown from a descriptor that is closed and reused.
  os::Descriptor socket_;
  const Peer peer_;
  Held connection_;
  FrameReader reader_;
  Held unfinished_;
  Held unsent_;
  Bytes waiting_;
  std::size_t waiting_sent_ = 0;
  bool ended_ = false;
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

// The listening socket: whoever takes its event accepts every client that waits.
class Listener final : public ServerWatch {
 public:
  Listener(std::shared_ptr<Server> server, os::Descriptor socket)
      : ServerWatch(std::move(server)), socket_(std::move(socket)) {}

 private:
  void Serve(std::uint32_t) override;
  void Shed();

  os::Descriptor socket_;
  os::Descriptor spare_{open("/dev/null", O_RDONLY | O_CLOEXEC)};
};

// Shared with the watches that serve it, since a handler may close its own channel.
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
  Poller& poller() { return *poller_; }

  HRESULT Start() {
    const std::lock_guard lock(mutex_);
    if (closed_ || listener_) return E_UNEXPECTED;
    os::Descriptor socket;
    ZV_RETURN_IF_FAILED(Listen(path_, socket));
    // A listener that no thread serves would let its clients wait for ever.
    if (!poller_) poller_ = Poller::Acquire();
    if (!poller_) {
      Guarded([&] { os::RemoveFile(path_); });
      return E_TOO_MANY_THREADS;
    }
    subscribers_.Open(poller_);
    const int number = socket.get();
    listener_ = std::make_shared<Listener>(shared_from_this(), std::move(socket));
    if (!poller_->Add(listener_, number, kReadable)) {
      listener_.reset();
      Guarded([&] { os::RemoveFile(path_); });
      return E_UNEXPECTED;
    }
    return S_OK;
  }

  // A thread that serves an event, on its own stack, since a failure to note it would lose the
  // event.
  struct Serving {
    std::thread::id thread = std::this_thread::get_id();
    Serving* next = nullptr;
  };

  // Around each event; false once the server is closed.
  bool Enter(Serving& serving) {
    const std::lock_guard lock(mutex_);
    if (closed_) return false;
    serving.next = std::exchange(serving_, &serving);
    return true;
  }
  void Leave(const Serving& serving) {
    {
      const std::lock_guard lock(mutex_);
      Serving** place = &serving_;
      while (*place != &serving) place = &(*place)->next;
      *place = serving.next;
    }
    served_.notify_all();
  }

  void Close() {
    std::vector<std::shared_ptr<Session>> sessions;
    std::shared_ptr<Listener> listener;
    {
      const std::lock_guard lock(mutex_);
      if (std::exchange(closed_, true)) return;
      for (const auto& known : sessions_) {
        if (auto session = known.lock()) sessions.push_back(std::move(session));
      }
      sessions_.clear();
      listener = std::move(listener_);
    }
    for (const auto& session : sessions) session->Shutdown();
    frame_watch_.Stop();
    if (listener) poller_->Remove(*listener);
    for (const auto& session : sessions) poller_->Remove(*session);
    AwaitOtherThreads();
    if (!path_.empty()) Guarded([&] { os::RemoveFile(path_); });
    listener.reset();
    for (const auto& session : sessions) session->Release();
    subscribers_.Close();
    handlers_.Clear();
    name_.Close();
    if (poller_) poller_->Release();
  }

  bool closed() {
    const std::lock_guard lock(mutex_);
    return closed_;
  }

  // Over his budget a client is closed at once, so that he queues nobody else behind him.
  void Admit(os::Descriptor socket) {
    const Peer peer = PeerOf(socket.get());
    Held connection(peer, Resource::kConnections);
    if (!connection.Resize(1)) {
      trace::Info("user {} has too many connections; one more is refused", peer.user);
      return;
    }
    const int number = socket.get();
    const auto session = std::make_shared<Session>(shared_from_this(), std::move(socket), peer,
                                                   std::move(connection));
    Remember(session);
    static_cast<void>(poller_->Add(session, number, kReadable));
  }

 private:
  void Remember(const std::shared_ptr<Session>& session) {
    const std::lock_guard lock(mutex_);
    std::erase_if(sessions_, [](const auto& known) { return known.expired(); });
    sessions_.push_back(session);
  }

  // The caller's own handler, if it runs in one, goes on once Close returns.
  void AwaitOtherThreads() {
    std::unique_lock lock(mutex_);
    served_.wait(lock, [&] {
      for (const Serving* serving = serving_; serving; serving = serving->next) {
        if (serving->thread != std::this_thread::get_id()) return false;
      }
      return true;
    });
  }

  os::NamedObject name_;
  Text path_;
  HandlerTable handlers_;
  Subscribers subscribers_;
  FrameWatch frame_watch_;

  std::mutex mutex_;
  std::condition_variable served_;
  Serving* serving_ = nullptr;
  std::vector<std::weak_ptr<Session>> sessions_;
  std::shared_ptr<Listener> listener_;
  bool closed_ = false;
  std::shared_ptr<Poller> poller_;
};

void ServerWatch::OnReady(std::uint32_t events) {
  Server::Serving serving;
  if (!server_->Enter(serving)) return;
  Guarded([&] { Serve(events); });
  server_->Leave(serving);
}

void Subscribers::Client::Serve(std::uint32_t events) {
  server().subscribers().OnReady(std::static_pointer_cast<Client>(shared_from_this()), events);
}

// The listener is only waited for: accepting through a library would leave no way to go on when
// it fails to take over a new socket.
void Listener::Serve(std::uint32_t) {
  for (;;) {
    os::Descriptor socket(accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!socket) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) Shed();
      break;
    }
    Guarded([&] { server().Admit(std::move(socket)); });
  }
  // A listener that stops would leave its clients waiting for ever.
  if (!server().poller().Arm(*this, kReadable) && !server().closed()) {
    trace::Error("a channel accepts no more clients");
  }
}

// Out of descriptors, the oldest waiting client is let go, so that the queue moves on and the
// listener's readiness does not spin.
void Listener::Shed() {
  spare_ = os::Descriptor();
  const os::Descriptor dropped(accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  spare_ = os::Descriptor(open("/dev/null", O_RDONLY | O_CLOEXEC));
}

void Session::WatchFrame() {
  const Duration now = os::Uptime();
  frame_begun_ = now;
  server().frame_watch().Add(now, std::static_pointer_cast<Session>(shared_from_this()));
}

bool Session::Arm(std::uint32_t events) { return server().poller().Arm(*this, events); }

void Session::End() {
  server().poller().Remove(*this);
  const std::lock_guard lock(socket_mutex_);
  ended_ = true;
  socket_ = os::Descriptor();
  waiting_ = {};
  unfinished_.Release();
  unsent_.Release();
}

Session::Sent Session::Answer(Frame& request) {
  Frame reply{FrameKind::kReply, request.message};
  Held in_flight(peer_, Resource::kRequests);
  if (in_flight.Resize(1)) {
    server().poller().BeforeHandler();
    reply.result = server().handlers().Dispatch(request, peer_, reply.bag);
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
  server().poller().Remove(*this);
  os::Descriptor socket;
  {
    const std::lock_guard lock(socket_mutex_);
    ended_ = true;
    socket = std::move(socket_);
  }
  unfinished_.Release();
  server().subscribers().Add(server().shared_from_this(), std::move(socket), peer_,
                             std::move(connection_), topic, *greeting);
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
