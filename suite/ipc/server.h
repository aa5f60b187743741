// The life of a server channel: its name, its listening socket, the threads that serve its events,
// and its end. Its sessions answer requests (suite/ipc/session.h) and its subscribers take pushes
// (suite/ipc/subscribers.h), and know it only as a ServerView (suite/ipc/server_view.h). Any thread
// may call.
//
// A service listens twice: at its path for everyone, and at a second path for users with full
// rights alone, whose clients go there first. So however many connections a standard user opens,
// root's never wait behind them in the system's queue of clients not yet accepted.
//
// A closed server admits nobody, and ends every connection that it has, also one that it accepted
// while it was closing, so that no client is left waiting for an answer that will never come.
#pragma once

#include <condition_variable>
#include <list>
#include <memory>
#include <vector>

#include "platform/kq/lock_order.h"
#include "platform/os/named_object.h"
#include "suite/ipc/server_view.h"
#include "suite/ipc/socket.h"

namespace zv::ipc {

class Listener;

// Shared with the watches that serve it, since a handler may close its own channel.
class Server final : public ServerView, public std::enable_shared_from_this<Server> {
 public:
  Server();
  ~Server();

  HRESULT Claim(TextView name);
  HRESULT Start();
  void Close();
  bool closed();

  HandlerTable& handlers() override { return handlers_; }
  const std::shared_ptr<Subscribers>& subscribers() override { return subscribers_; }
  FrameWatch& frame_watch() override { return *frame_watch_; }
  Poller& poller() override { return *poller_; }

  bool Enter(Serving& serving) override;
  void Leave(const Serving& serving) override;

  // Takes a client that the listener accepted. Over his budget a client is told so and closed at
  // once, so that he queues nobody else behind him.
  void Admit(os::Descriptor socket);

  void Forget(std::list<std::weak_ptr<Session>>::iterator known) override;

 private:
  void AwaitOtherThreads();
  std::vector<std::shared_ptr<Session>> TakeSessions();
  HRESULT ListenAt(const Text& path, Callers callers);
  void RemoveSockets();

  os::NamedObject name_;
  Text path_;
  Text full_rights_path_;  // Empty for a user's own channel.
  HandlerTable handlers_;
  const std::shared_ptr<Subscribers> subscribers_;
  const std::unique_ptr<FrameWatch> frame_watch_;

  RankedMutex<LockRank::kServerSessions> mutex_{"a server's sessions"};
  std::condition_variable served_;
  Serving* serving_ = nullptr;
  std::list<std::weak_ptr<Session>> sessions_;
  std::vector<std::shared_ptr<Listener>> listeners_;
  bool closed_ = false;
  std::shared_ptr<Poller> poller_;
  std::size_t ended_since_trim_ = 0;
};

}  // namespace zv::ipc
