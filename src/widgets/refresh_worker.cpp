#include "src/widgets/refresh_worker.h"

#include "platform/kq/error_report.h"

namespace zv {

RefreshWorker::RefreshWorker(IObject& owner, std::string name, std::function<void()> refresh)
    : owner_(owner),
      name_(std::move(name)),
      refresh_(std::move(refresh)),
      timer_("QorWidget_Timer", [this](const os::Event&) { Guarded([&] { RequestRefresh(); }); }) {}

void RefreshWorker::Schedule(Duration delay) {
  if (delay == 0ms) {
    RequestRefresh();
  } else {
    timer_.Start(delay);
  }
}

void RefreshWorker::RequestRefresh() {
  const std::lock_guard lock(mutex_);
  if (stopped_) return;
  requested_ = true;
  if (working_) return;
  thread_.Stop();  // The last one may still be on its way out.
  working_ = thread_.Start(name_, [this, owner = Ref<IObject>(&owner_)](const os::Event&) {
    while (TakeRequest()) Guarded(refresh_);
  });
}

bool RefreshWorker::TakeRequest() {
  const std::lock_guard lock(mutex_);
  working_ = std::exchange(requested_, false) && !stopped_;
  return working_;
}

void RefreshWorker::DropRequest() {
  const std::lock_guard lock(mutex_);
  requested_ = false;
}

void RefreshWorker::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  timer_.Stop();
  thread_.Stop();
}

}  // namespace zv
