// Runs an account widget's refresh, at once or after a delay, on a thread that exists only for that
// long. Any thread may call, the worker included; only Stop waits for a refresh.
#pragma once

#include "platform/kq/interface.h"
#include "platform/kq/lock_order.h"
#include "platform/os/timer.h"

namespace zv {

class RefreshWorker {
 public:
  // The thread holds a reference to `owner`, which must call Stop before its last other one goes.
  RefreshWorker(IObject& owner, std::string name, std::function<void()> refresh);

  // A delay replaces an earlier delay. A refresh asked for at once while another runs follows it,
  // unless that one calls DropRequest.
  void Schedule(Duration delay);
  void DropRequest();
  void StopTimer() { timer_.Cancel(); }

  // For good.
  void Stop();

 private:
  void RequestRefresh();
  bool TakeRequest();

  IObject& owner_;
  const std::string name_;
  const std::function<void()> refresh_;

  LeafMutex mutex_{"a widget's refresh worker"};
  bool requested_ = false;
  bool working_ = false;
  bool stopped_ = false;
  os::Thread thread_;
  os::Timer timer_;
};

}  // namespace zv
