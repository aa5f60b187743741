// One epoll set for every channel that the process serves, and the threads that wait on it. Each
// descriptor is armed for one event at a time, so the kernel wakes exactly one waiting thread for
// a request, and that thread serves it itself. Any thread may call.
//
// The pool keeps two threads waiting. A thread that is about to run a handler and leaves nobody
// waiting starts one more first, so that a handler that waits for minutes holds up no other client;
// a thread that finds enough others waiting once it has served ends.
#pragma once

#include <cstdint>
#include <memory>

namespace zv::ipc {

class Poller;

// A descriptor that is watched. Guarded by the poller: a watch is known by an id that is never
// used again, so that an event collected for a descriptor that was closed meanwhile, and whose
// number went to another, reaches nobody.
class Watch {
 public:
  virtual ~Watch() = default;

  // On a thread of the pool, once for each arming. It may come after the watch was removed.
  virtual void OnReady(std::uint32_t events) = 0;

 private:
  friend class Poller;
  std::uint64_t id_ = 0;
  int descriptor_ = -1;
};

class Poller : public std::enable_shared_from_this<Poller> {
 public:
  // The process's poller, started for its first user. Nothing when the system gives no thread.
  static std::shared_ptr<Poller> Acquire();
  // A user is done; the last one ends the pool.
  void Release();

  ~Poller();

  // Watches `descriptor`, which stays open until the watch is removed, armed for `events` once.
  [[nodiscard]] bool Add(const std::shared_ptr<Watch>& watch, int descriptor, std::uint32_t events);
  // Arms a watch once more. False once it has been removed.
  [[nodiscard]] bool Arm(const Watch& watch, std::uint32_t events);
  // From then on no thread takes an event of the watch.
  void Remove(Watch& watch);

  // On a thread of the pool, before it runs a handler, which may wait for minutes: when no other
  // thread waits, starts one. Reading, accepting and sending never wait, so they need none.
  void BeforeHandler();

  struct State;

 private:
  Poller();
  bool AddThread();
  void Run();

  std::unique_ptr<State> state_;
};

}  // namespace zv::ipc
