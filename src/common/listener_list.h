// The listeners of one observable thing. Any thread may call. Listeners run with no lock held, so
// they may subscribe and unsubscribe; one that has just left may still be called once.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kq/data_lock.h"
#include "platform/kq/error_report.h"
#include "platform/kq/ref.h"

namespace zv {

template <class Listener, class Cookie>
class ListenerList {
 public:
  // A listener that is there already keeps its first cookie. `on_first` runs under the lock.
  template <class Hook>
  HRESULT Add(const Ref<Listener>& listener, Cookie cookie, const Hook& on_first) {
    return Guarded(E_OUTOFMEMORY, [&] {
      const std::lock_guard lock(mutex_);
      if (Contains(listener.get())) return S_OK;
      auto changed = entries_ ? std::make_shared<Entries>(*entries_) : std::make_shared<Entries>();
      changed->push_back({listener, cookie});
      if (changed->size() == 1) on_first();
      entries_ = std::move(changed);
      return S_OK;
    });
  }

  // `on_last` runs after the lock, when that was the last listener.
  template <class Hook>
  HRESULT Remove(const Listener* listener, const Hook& on_last) {
    return Guarded(E_OUTOFMEMORY, [&] {
      std::unique_lock lock(mutex_);
      if (!Contains(listener)) return S_OK;
      auto changed = std::make_shared<Entries>(*entries_);
      std::erase_if(*changed, [&](const Entry& entry) { return entry.listener.get() == listener; });
      const auto earlier = std::exchange(entries_, std::move(changed));
      lock.unlock();
      if (earlier->size() == 1) on_last();
      return S_OK;
    });
  }

  // Calls `notify(listener, cookie)` for each. It needs no memory, and one listener's exception
  // does not cost the others their turn.
  template <class Notify>
  void ForEach(const Notify& notify) const {
    ExpectNoDataLockHeld("a listener");
    std::unique_lock lock(mutex_);
    const auto entries = entries_;
    lock.unlock();
    if (!entries) return;
    for (const Entry& entry : *entries) Guarded([&] { notify(*entry.listener, entry.cookie); });
  }

 private:
  struct Entry {
    Ref<Listener> listener;
    Cookie cookie;
  };
  using Entries = std::vector<Entry>;

  bool Contains(const Listener* listener) const {
    return entries_ && std::ranges::any_of(*entries_, [&](const Entry& entry) {
             return entry.listener.get() == listener;
           });
  }

  mutable std::mutex mutex_;
  std::shared_ptr<const Entries> entries_;  // Replaced, never changed.
};

}  // namespace zv
