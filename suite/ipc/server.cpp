#include "suite/ipc/server.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include "platform/kq/error_report.h"
#include "platform/kq/result.h"
#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/trace.h"
#include "suite/ipc/budget.h"
#include "suite/ipc/frame.h"
#include "suite/ipc/session.h"
#include "suite/ipc/socket.h"
#include "suite/ipc/subscribers.h"

namespace zv::ipc {
namespace {

using Scope = os::NamedObject::Scope;

constexpr std::uint32_t kReadable = EPOLLIN;

// How many clients one event accepts, so that the listener of a channel that a standard user keeps
// busy takes its turn among the other events rather than a thread of its own.
constexpr int kMostAcceptedAtOnce = 64;

// After how many ended connections the memory that they freed goes back to the system, once the
// server has none left: once for a whole burst of them, and never while the host is idle.
constexpr std::size_t kTrimAfter = 256;

// The client reads why before the end, whatever he sent: the reply to no message. A socket that
// cannot take so little at once has a client that reads nothing, who learns it from the end.
void Refuse(int socket) {
  static const Bytes refusal = *EncodeFrame({FrameKind::kReply, kNullGuid, kTooManyConnections});
  static_cast<void>(SendSome(socket, refusal));
}

}  // namespace

// The listening socket: whoever takes its event accepts every client that waits.
class Listener final : public ServerWatch {
 public:
  Listener(std::shared_ptr<Server> server, os::Descriptor socket)
      : ServerWatch(std::move(server)), socket_(std::move(socket)) {}

 private:
  void Serve(std::uint32_t) override;
  void Shed();
  Server& owner() const { return static_cast<Server&>(server()); }

  os::Descriptor socket_;
  os::Descriptor spare_{open("/dev/null", O_RDONLY | O_CLOEXEC)};
};

// The listener is only waited for: accepting through a library would leave no way to go on when
// it fails to take over a new socket.
void Listener::Serve(std::uint32_t) {
  for (int accepted = 0; accepted < kMostAcceptedAtOnce; ++accepted) {
    os::Descriptor socket(accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!socket) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) Shed();
      break;
    }
    Guarded([&] { owner().Admit(std::move(socket)); });
  }
  // A listener that stops would leave its clients waiting for ever.
  if (!owner().poller().Arm(*this, kReadable) && !owner().closed()) {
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

Server::Server()
    : subscribers_(std::make_shared<Subscribers>()), frame_watch_(std::make_unique<FrameWatch>()) {}

Server::~Server() = default;

HRESULT Server::Claim(TextView name) {
  const bool full_rights = os::HasFullRights(os::CurrentUser());
  if (!full_rights && os::NamedObject::Exists(name, Scope::kInstallation)) {
    return E_ALREADY_EXISTS;
  }
  const HRESULT claimed = name_.Create(name, full_rights ? Scope::kInstallation : Scope::kUser);
  if (Failed(claimed)) return claimed;
  path_ = full_rights ? os::SharedRunPath(name) : os::UserRunPath(name);
  if (full_rights) full_rights_path_ = FullRightsPath(path_);
  return claimed;
}

// The door of those with full rights opens first, so that none of them, finding the channel,
// misses it.
HRESULT Server::Start() {
  const std::lock_guard lock(mutex_);
  if (closed_ || !listeners_.empty()) return E_UNEXPECTED;
  // A listener that no thread serves would let its clients wait for ever.
  if (!poller_) poller_ = Poller::Acquire();
  if (!poller_) return E_TOO_MANY_THREADS;
  subscribers_->Open(poller_);
  HRESULT listening = S_OK;
  if (!full_rights_path_.empty()) listening = ListenAt(full_rights_path_, Callers::kOwnerAndRoot);
  if (Succeeded(listening)) listening = ListenAt(path_, Callers::kEveryone);
  if (Failed(listening)) {
    for (const auto& listener : std::exchange(listeners_, {})) poller_->Remove(*listener);
    RemoveSockets();
  }
  return listening;
}

// With `mutex_` held.
HRESULT Server::ListenAt(const Text& path, Callers callers) {
  os::Descriptor socket;
  ZV_RETURN_IF_FAILED(Listen(path, socket, callers));
  const int number = socket.get();
  const auto listener = std::make_shared<Listener>(shared_from_this(), std::move(socket));
  listeners_.push_back(listener);
  return poller_->Add(listener, number, kReadable) ? S_OK : E_UNEXPECTED;
}

void Server::RemoveSockets() {
  for (const Text* path : {&path_, &full_rights_path_}) {
    if (!path->empty()) Guarded([&] { os::RemoveFile(*path); });
  }
}

bool Server::Enter(Serving& serving) {
  const std::lock_guard lock(mutex_);
  if (closed_) return false;
  serving.next = std::exchange(serving_, &serving);
  return true;
}

void Server::Leave(const Serving& serving) {
  {
    const std::lock_guard lock(mutex_);
    Serving** place = &serving_;
    while (*place != &serving) place = &(*place)->next;
    *place = serving.next;
  }
  served_.notify_all();
}

// The sessions are ended twice: at once, so that a handler that waits for its client ends, and
// once no other thread serves, since until then a listener's thread may still admit one.
void Server::Close() {
  std::vector<std::shared_ptr<Listener>> listeners;
  {
    const std::lock_guard lock(mutex_);
    if (std::exchange(closed_, true)) return;
    listeners.swap(listeners_);
  }
  for (const auto& session : TakeSessions()) session->Shutdown();
  frame_watch_->Stop();
  for (const auto& listener : listeners) poller_->Remove(*listener);
  AwaitOtherThreads();
  const std::vector<std::shared_ptr<Session>> sessions = TakeSessions();
  RemoveSockets();
  listeners.clear();
  for (const auto& session : sessions) session->Release();
  subscribers_->Close();
  handlers_.Clear();
  name_.Close();
  if (poller_) poller_->Release();
}

bool Server::closed() {
  const std::lock_guard lock(mutex_);
  return closed_;
}

void Server::Admit(os::Descriptor socket) {
  const Peer peer = PeerOf(socket.get());
  Held connection(peer, Resource::kConnections);
  if (!connection.Resize(1)) {
    trace::Info("user {} has too many connections; one more is refused", peer.user);
    Refuse(socket.get());
    return;
  }
  const int number = socket.get();
  const auto session =
      std::make_shared<Session>(shared_from_this(), std::move(socket), peer, std::move(connection));
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    sessions_.push_back(session);
    session->Known(std::prev(sessions_.end()));
  }
  static_cast<void>(poller_->Add(session, number, kReadable));
}

void Server::Forget(std::list<std::weak_ptr<Session>>::iterator known) {
  {
    const std::lock_guard lock(mutex_);
    // A closing server has taken the list, and with it this place.
    if (closed_) return;
    sessions_.erase(known);
    if (++ended_since_trim_ < kTrimAfter || !sessions_.empty()) return;
    ended_since_trim_ = 0;
  }
  malloc_trim(0);
}

// Those that have not ended yet. Each keeps its place, since Forget no longer looks at it.
std::vector<std::shared_ptr<Session>> Server::TakeSessions() {
  std::vector<std::shared_ptr<Session>> sessions;
  const std::lock_guard lock(mutex_);
  for (const auto& known : sessions_) {
    if (auto session = known.lock()) sessions.push_back(std::move(session));
  }
  return sessions;
}

// The caller's own handler, if it runs in one, goes on once Close returns.
void Server::AwaitOtherThreads() {
  std::unique_lock lock(mutex_);
  Wait(served_, lock, [&] {
    for (const Serving* serving = serving_; serving; serving = serving->next) {
      if (serving->thread != std::this_thread::get_id()) return false;
    }
    return true;
  });
}

}  // namespace zv::ipc
