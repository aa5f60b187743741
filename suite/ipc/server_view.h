// What a server's connections see of it: the threads that serve its events, its handlers, its
// subscribers and the time-outs of its unfinished frames. A session and a subscriber know their
// server only so (suite/ipc/server.h is the server itself). Any thread may call.
#pragma once

#include <list>
#include <memory>
#include <thread>

#include "suite/ipc/handler_table.h"
#include "suite/ipc/poller.h"

namespace zv::ipc {

class FrameWatch;
class Session;
class Subscribers;

class ServerView {
 public:
  // A thread that serves an event, on its own stack, since a failure to note it would lose the
  // event.
  struct Serving {
    std::thread::id thread = std::this_thread::get_id();
    Serving* next = nullptr;
  };

  // Around each event; false once the server is closed.
  virtual bool Enter(Serving& serving) = 0;
  virtual void Leave(const Serving& serving) = 0;

  virtual HandlerTable& handlers() = 0;
  virtual const std::shared_ptr<Subscribers>& subscribers() = 0;
  virtual FrameWatch& frame_watch() = 0;
  virtual Poller& poller() = 0;

  // A session that has ended: the server forgets it, and after a burst of them gives the memory
  // back to the system, so that a burst of connections leaves nothing behind.
  virtual void Forget(std::list<std::weak_ptr<Session>>::iterator known) = 0;

 protected:
  ~ServerView() = default;
};

// A descriptor that one server watches. Its events are served only while the server is open, and
// the server's Close waits for those being served.
class ServerWatch : public Watch, public std::enable_shared_from_this<ServerWatch> {
 public:
  explicit ServerWatch(std::shared_ptr<ServerView> server) : server_(std::move(server)) {}
  void OnReady(std::uint32_t events) final;

 protected:
  virtual void Serve(std::uint32_t events) = 0;
  ServerView& server() const { return *server_; }
  const std::shared_ptr<ServerView>& shared_server() const { return server_; }

 private:
  const std::shared_ptr<ServerView> server_;
};

}  // namespace zv::ipc
