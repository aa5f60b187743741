// The listeners of one observable thing: data events and client elements in the module, the sinks
// of the stand-in modules. Any thread may add, remove and call, several at once.
//
// Listeners run, and are let go of, with no lock held, so they may add and remove listeners
// themselves. Once Remove has returned, the listener is not called again and the list holds it no
// more: Remove waits for its calls under way on other threads. A call under way on the removing
// thread, the listener leaving from inside its own call, is not waited for; the listener is let go
// of when that call ends.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/kq/data_lock.h"
#include "platform/kq/error_report.h"
#include "platform/kq/ref.h"
#include "platform/os/types.h"

namespace zv {

template <class Target>
class ListenerList {
 public:
  using Id = std::uint32_t;  // Never 0.

  using Hook = std::function<void()>;

  ListenerList() = default;
  // `on_first` runs when the list has gained its first target, `on_last` when it has lost its last.
  // They are the list's own, so whichever call comes to run them runs the one that the list's state
  // asks for. They must not throw.
  ListenerList(Hook on_first, Hook on_last)
      : on_first_(std::move(on_first)), on_last_(std::move(on_last)) {}

  // Adds the target unless `same` matches one that is there already, and gives its id either way.
  // Throws when out of memory.
  template <class Same>
  Id Add(Target target, const Same& same, bool* added = nullptr) {
    Id id = 0;
    if (added) *added = false;
    {
      const std::lock_guard lock(mutex_);
      if (const auto found = Find(same)) return (*found)->id;
      if (added) *added = true;
      auto entry = std::make_shared<Entry>(Entry{++last_id_, std::move(target)});
      Writable().push_back(std::move(entry));
      id = last_id_;
    }
    RunHooks();
    return id;
  }
  Id Add(Target target) {
    return Add(std::move(target), [](const Target&) { return false; });
  }

  // Removes the first target that `match` matches, and waits as the header says. False when none
  // matched. A debug build stops the process when the caller holds any lock, since the call that
  // it waits for may want it.
  template <class Match>
  bool Remove(const Match& match) {
    lock_order::ExpectNoLockHeld("a listener is removed");
    std::unique_lock lock(mutex_);
    const auto found = Find(match);
    if (!found) return false;
    const std::shared_ptr<Entry> entry = *found;
    std::erase(Writable(), entry);
    entry->removed = true;
    Wait(call_ended_, lock, [&] { return !CalledElsewhere(*entry); });
    // A call's snapshot may still hold the entry; the target goes now, unless it is the caller.
    std::optional<Target> target;
    if (!CalledHere(*entry)) target.emplace(std::move(entry->target));
    lock.unlock();
    target.reset();
    RunHooks();
    return true;
  }
  bool Remove(Id id) {
    return Remove([&](const Target&, Id given) { return given == id; });
  }

  // Calls `notify(target)` for each target, in the order they came, and never for one that has been
  // removed. One target's exception does not cost the others their turn. It needs no memory.
  template <class Notify>
  void ForEach(const Notify& notify) const {
    Visit([](const Target&) { return true; }, notify, /*all=*/true);
  }

  // The same for the first target that `match` matches alone; false when none does.
  template <class Match, class Notify>
  bool ForFirst(const Match& match, const Notify& notify) const {
    return Visit(match, notify, /*all=*/false);
  }

  template <class Match>
  bool Contains(const Match& match) const {
    const std::lock_guard lock(mutex_);
    return Find(match) != nullptr;
  }

 private:
  struct Entry {
    Id id;
    Target target;
    bool removed = false;  // Under the lock.
  };
  using Entries = std::vector<std::shared_ptr<Entry>>;

  // A call under way. It lives on the calling thread's stack, so that calling needs no memory.
  struct Call {
    const Entry* entry;
    std::thread::id thread;
    Call* next;
  };

  // `match` takes the target, and may take its id as well.
  template <class Match>
  const std::shared_ptr<Entry>* Find(const Match& match) const {
    if (!entries_) return nullptr;
    const auto found = std::ranges::find_if(*entries_, [&](const auto& entry) {
      if constexpr (std::is_invocable_v<const Match&, const Target&, Id>) {
        return match(entry->target, entry->id);
      } else {
        return match(entry->target);
      }
    });
    return found == entries_->end() ? nullptr : &*found;
  }

  template <class Match, class Notify>
  bool Visit(const Match& match, const Notify& notify, bool all) const {
    ExpectNoDataLockHeld("calling a listener");
    // Let go of after the lock: it may hold the last reference to a listener that left meanwhile.
    std::shared_ptr<const Entries> entries;
    std::unique_lock lock(mutex_);
    entries = entries_;
    if (!entries) return false;
    bool found = false;
    for (const auto& entry : *entries) {
      if (entry->removed || !match(entry->target)) continue;
      found = true;
      Call call{entry.get(), std::this_thread::get_id(), calls_};
      calls_ = &call;
      lock.unlock();
      Guarded([&] { notify(entry->target); });
      lock.lock();
      Unlink(call);
      call_ended_.notify_all();
      if (!all) break;
    }
    return found;
  }

  // The first and last hooks alternate, and each runs for the state that the list is in when its
  // turn comes, whichever call it is that comes to run it: an add may find the list emptied again
  // and a remove find it filled again meanwhile. So the last hook to run is always the one for the
  // list as it is. They run with no lock of the list held, one at a time.
  void RunHooks() {
    const std::lock_guard hooks(hooks_mutex_);
    bool now_in_use = false;
    {
      const std::lock_guard lock(mutex_);
      now_in_use = entries_ && !entries_->empty();
      if (now_in_use == in_use_) return;
      in_use_ = now_in_use;
    }
    const Hook& hook = now_in_use ? on_first_ : on_last_;
    if (hook) hook();
  }

  bool CalledElsewhere(const Entry& entry) const { return Called(entry, false); }
  bool CalledHere(const Entry& entry) const { return Called(entry, true); }
  bool Called(const Entry& entry, bool here) const {
    for (const Call* call = calls_; call; call = call->next) {
      if (call->entry == &entry && (call->thread == std::this_thread::get_id()) == here)
        return true;
    }
    return false;
  }

  void Unlink(const Call& ended) const {
    for (Call** link = &calls_; *link; link = &(*link)->next) {
      if (*link == &ended) {
        *link = ended.next;
        return;
      }
    }
  }

  const Hook on_first_;
  const Hook on_last_;
  RankedMutex<LockRank::kListenerHooks> hooks_mutex_{"a listener list's hooks"};
  bool in_use_ = false;  // What the hooks have last been told, under both.
  mutable LeafMutex mutex_{"a listener list"};
  mutable std::condition_variable call_ended_;
  // Changed only while no call holds it, else replaced. Every copy is taken under the lock, so one
  // that finds no other holder finds none that could appear meanwhile.
  Entries& Writable() {
    if (!entries_) {
      entries_ = std::make_shared<Entries>();
    } else if (entries_.use_count() > 1) {
      entries_ = std::make_shared<Entries>(*entries_);
    }
    return *entries_;
  }

  std::shared_ptr<Entries> entries_;
  mutable Call* calls_ = nullptr;
  Id last_id_ = 0;
};

// Listeners of an interface, each called with the cookie it gave. A listener that is there already
// keeps its first cookie.
template <class Listener, class Cookie>
class SubscriberList {
 public:
  using Hook = std::function<void()>;

  // `on_first` runs when the list gains its first listener, `on_last` when it loses its last.
  SubscriberList(Hook on_first, Hook on_last) : list_(std::move(on_first), std::move(on_last)) {}

  HRESULT Add(const Ref<Listener>& listener, Cookie cookie) {
    return Guarded(E_OUTOFMEMORY, [&] {
      list_.Add({listener, cookie}, Same(listener.get()));
      return S_OK;
    });
  }

  HRESULT Remove(const Listener* listener) {
    return Guarded(E_OUTOFMEMORY, [&] {
      list_.Remove(Same(listener));
      return S_OK;
    });
  }

  // Calls `notify(listener, cookie)` for each.
  template <class Notify>
  void ForEach(const Notify& notify) const {
    list_.ForEach([&](const Subscriber& entry) { notify(*entry.listener, entry.cookie); });
  }

 private:
  struct Subscriber {
    Ref<Listener> listener;
    Cookie cookie;
  };

  static auto Same(const Listener* listener) {
    return [listener](const Subscriber& entry) { return entry.listener.get() == listener; };
  }

  ListenerList<Subscriber> list_;
};

// Callbacks that take the news of a change, known by the cookie that Add gives.
template <class News>
class CallbackList {
 public:
  using Callback = std::function<void(const News&)>;

  DWORD Add(Callback callback) { return list_.Add(std::move(callback)); }
  bool Remove(DWORD cookie) { return list_.Remove(cookie); }
  void Deliver(const News& news) const {
    list_.ForEach([&](const Callback& callback) { callback(news); });
  }

 private:
  ListenerList<Callback> list_;
};

}  // namespace zv
