// Runs work on one background thread, in the order in which it was queued. The thread exists only
// while there is work, and for a few seconds after. Any thread may call.
#pragma once

#include <list>
#include <memory>

#include "platform/kq/lock_order.h"
#include "platform/os/hresult.h"
#include "platform/os/thread.h"

namespace zv {

class IWorkItem {
 public:
  virtual ~IWorkItem() = default;

  // Must return soon once `stop` is set.
  virtual void Run(const os::Event& stop) = 0;

  // True starts a further worker rather than wait for the busy one.
  virtual bool NeedsOwnThread() const { return false; }
};

class WorkItemPool {
 public:
  static constexpr Duration kIdleTimeout = 5000ms;

  ~WorkItemPool() { Shutdown(); }

  void Initialize();

  // E_HANDLE before Initialize and after Shutdown, E_ABORT during Shutdown.
  HRESULT QueueItem(std::unique_ptr<IWorkItem> item);

  // Lets the queued items run, with `stop` set, and waits for them. A worker cannot wait for itself
  // and gets E_POSSIBLE_DEADLOCK.
  HRESULT Shutdown();

 private:
  using Workers = std::list<os::Thread>;

  HRESULT StartWorker();
  void WorkerLoop(Workers::iterator self);
  std::unique_ptr<IWorkItem> NextItem(Workers::iterator self);

  os::Event stop_;
  os::Event wake_;

  LeafMutex mutex_{"the element pool"};
  bool open_ = false;
  std::list<std::unique_ptr<IWorkItem>> queue_;
  Workers workers_;
  std::size_t idle_workers_ = 0;
};

}  // namespace zv
