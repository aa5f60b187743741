// Callbacks that one thread delivers to, while any thread adds and removes them.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "platform/kq/error_report.h"
#include "platform/os/types.h"

namespace zv::suite {

template <class News>
class CallbackList {
 public:
  using Callback = std::function<void(const News&)>;

  // The cookie is never 0.
  DWORD Add(Callback callback) {
    auto shared = std::make_shared<const Callback>(std::move(callback));
    const std::lock_guard lock(mutex_);
    callbacks_.emplace(++last_cookie_, std::move(shared));
    return last_cookie_;
  }

  // Waits for a running call of that callback, unless it is the caller.
  bool Remove(DWORD cookie) {
    std::unique_lock lock(mutex_);
    const auto removed = callbacks_.extract(cookie);
    if (removed && calling_thread_ != std::this_thread::get_id()) {
      call_ended_.wait(lock, [&] { return called_cookie_ != cookie; });
    }
    lock.unlock();  // The callback's end may well remove another.
    return !removed.empty();
  }

  void Deliver(const News& news) {
    std::unique_lock lock(mutex_);
    for (auto next = callbacks_.begin(); next != callbacks_.end();) {
      auto callback = next->second;
      called_cookie_ = next->first;
      calling_thread_ = std::this_thread::get_id();
      lock.unlock();
      Guarded([&] { (*callback)(news); });
      callback.reset();
      lock.lock();
      next = callbacks_.upper_bound(std::exchange(called_cookie_, 0));
      call_ended_.notify_all();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable call_ended_;
  std::map<DWORD, std::shared_ptr<const Callback>> callbacks_;
  DWORD last_cookie_ = 0;
  DWORD called_cookie_ = 0;
  std::thread::id calling_thread_;
};

}  // namespace zv::suite
