// The life of a server channel: its name, its listening socket, the threads that serve its events,
// and its end. Its sessions answer requests (suite/ipc/session.h) and its subscribers take pushes
// (suite/ipc/subscribers.h). Any thread may call.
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
#include <thread>
#include <vector>

#include "platform/kq/lock_order.h"
#include "platform/os/named_object.h"
#include "suite/ipc/handler_table.h"
#include "suite/ipc/poller.h"
#include "suite/ipc/socket.h"

namespace zv::ipc {

class Server;
class Session;
class Subscribers;
class FrameWatch;
class Listener;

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

// Shared with the watches that serve it, since a handler may close its own channel.
class Server : public std::enable_shared_from_this<Server> {
 public:
  Server();
  ~Server();

  HRESULT Claim(TextView name);
  HRESULT Start();
  void Close();
  bool closed();

  HandlerTable& handlers() { return handlers_; }
  const std::shared_ptr<Subscribers>& subscribers() { return subscribers_; }
  FrameWatch& frame_watch() { return *frame_watch_; }
  Poller& poller() { return *poller_; }

  // A thread that serves an event, on its own stack, since a failure to note it would lose the
  // event.
  struct Serving {
    std::thread::id thread = std::this_thread::get_id();
    Serving* next = nullptr;
  };

  // Around each event; false once the server is closed.
  bool Enter(Serving& serving);
  void Leave(const Serving& serving);

  // Takes a client that the listener accepted. Over his budget a client is closed at once, so that
  // he queues nobody else behind him.
  void Admit(os::Descriptor socket);

  // A session that has ended: the server forgets it, and after a burst of them gives the memory
  // back to the system, so that a burst of connections leaves nothing behind.
  void Forget(std::list<std::weak_ptr<Session>>::iterator known);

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
