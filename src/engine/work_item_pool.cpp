#include "src/engine/work_item_pool.h"

#include <algorithm>

#include "platform/kq/error_report.h"
#include "platform/kq/result.h"

namespace zv {
namespace {

constexpr std::size_t kMaxWorkers = 1;

}  // namespace

void WorkItemPool::Initialize() {
  const std::lock_guard lock(mutex_);
  open_ = true;
}

HRESULT WorkItemPool::QueueItem(std::unique_ptr<IWorkItem> item) {
  const HRESULT queued = Guarded(E_OUTOFMEMORY, [&] {
    const std::lock_guard lock(mutex_);
    if (!open_) return E_HANDLE;
    if (!item) return E_INVALIDARG;
    if (stop_.IsSet()) return E_ABORT;
    if (idle_workers_ <= queue_.size() &&
        (workers_.size() < kMaxWorkers || item->NeedsOwnThread())) {
      ZV_RETURN_IF_FAILED(StartWorker());
    }
    queue_.push_back(std::move(item));
    return S_OK;
  });
  if (Succeeded(queued)) wake_.Set();  // After the lock, which the worker wants first thing.
  return queued;
}

HRESULT WorkItemPool::StartWorker() {
  Workers added(1);
  const auto worker = added.begin();
  if (!worker->Start("zvDataPr_ElementPool",
                     [this, worker](const os::Event&) { WorkerLoop(worker); })) {
    return E_TOO_MANY_THREADS;
  }
  workers_.splice(workers_.end(), added);
  return S_OK;
}

void WorkItemPool::WorkerLoop(Workers::iterator self) {
  while (const std::unique_ptr<IWorkItem> item = NextItem(self)) {
    Guarded([&] { item->Run(stop_); });
  }
}

// Null when the worker is to end. Leaving is decided under the lock under which items are queued,
// so an item is either found here or starts a new worker.
std::unique_ptr<IWorkItem> WorkItemPool::NextItem(Workers::iterator self) {
  std::unique_lock lock(mutex_);
  for (bool timed_out = false; queue_.empty();) {
    if (stop_.IsSet()) return nullptr;
    if (timed_out) {
      workers_.erase(self);
      return nullptr;
    }
    wake_.Reset();
    ++idle_workers_;
    lock.unlock();
    timed_out = !wake_.Wait(kIdleTimeout);
    lock.lock();
    --idle_workers_;
  }
  std::unique_ptr<IWorkItem> item = std::move(queue_.front());
  queue_.pop_front();
  return item;
}

HRESULT WorkItemPool::Shutdown() {
  std::unique_lock lock(mutex_);
  stop_.Set();
  wake_.Set();
  if (std::ranges::any_of(workers_, &os::Thread::IsCurrent)) return E_POSSIBLE_DEADLOCK;
  lock.unlock();
  for (os::Thread& worker : workers_)
    worker.Stop();  // Once stopping, nobody else changes the list.
  lock.lock();
  workers_.clear();
  open_ = false;
  return S_OK;
}

}  // namespace zv
