/*
 * Runs a pool of threads over one epoll set and hands each event to its watch. Add files a watch
 * under a new id, which travels in the epoll event; Run looks that id up, calls OnReady without
 * the lock, and the watch hears of nothing more until Arm. One mutex guards the watches, the
 * counts and the stop flag. Each successful Acquire needs one Release, since the last ends the
 * threads and drops the watches that are left.
 */
#include "suite/ipc/poller.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>

#include <list>
#include <mutex>
#include <unordered_map>

#include "platform/kq/error_report.h"
#include "platform/kq/lock_order.h"
#include "platform/os/descriptor.h"
#include "platform/os/thread.h"
#include "platform/os/trace.h"

namespace zv::ipc {
namespace {

// Enough that a request never waits for a thread to start, and few enough that an idle host has
// almost none.
constexpr std::size_t kFewestWaiting = 2;

// The id of the event that ends the pool; watches count from the next one.
constexpr std::uint64_t kStopId = 0;

struct Current {
  RankedMutex<LockRank::kCurrentPoller> mutex{"the current poller"};
  std::weak_ptr<Poller> poller;
};

Current& TheCurrent() {
  static auto* current = new Current;  // Channels may still close while the process ends.
  return *current;
}

}  // namespace

struct Poller::State {
  os::Descriptor epoll{epoll_create1(EPOLL_CLOEXEC)};
  os::Descriptor stop{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

  LeafMutex mutex{"a poller's watches"};
  std::unordered_map<std::uint64_t, std::shared_ptr<Watch>> watches;
  // Starting at 1 leaves 0 in a watch's id_ to mean that it is not in the set.
  std::uint64_t next_id = kStopId + 1;
  std::list<os::Thread> threads;
  std::size_t waiting = 0;
  std::size_t users = 0;
  bool stopped = false;

  // With `mutex` held. Each thread that sees the end passes it on to the next.
  bool ArmStop() const {
    // Nobody reads the eventfd, so it stays readable, and each new arming wakes one more thread.
    epoll_event event{EPOLLIN | EPOLLONESHOT, {.u64 = kStopId}};
    return epoll_ctl(epoll.get(), EPOLL_CTL_MOD, stop.get(), &event) == 0;
  }
};

Poller::Poller() : state_(std::make_unique<State>()) {}

Poller::~Poller() = default;

std::shared_ptr<Poller> Poller::Acquire() {
  Current& current = TheCurrent();
  const std::lock_guard lock(current.mutex);
  std::shared_ptr<Poller> poller = current.poller.lock();
  if (!poller) {
    poller = std::shared_ptr<Poller>(new Poller);
    State& state = *poller->state_;
    if (!state.epoll || !state.stop) return nullptr;
    // Added with no events, the stop descriptor stays silent until ArmStop.
    epoll_event event{0, {.u64 = kStopId}};
    if (epoll_ctl(state.epoll.get(), EPOLL_CTL_ADD, state.stop.get(), &event) != 0) return nullptr;
    const std::lock_guard started(state.mutex);
    std::size_t threads = 0;
    while (threads < kFewestWaiting && Guarded(false, [&] { return poller->AddThread(); })) {
      ++threads;
    }
    // One thread is enough to begin with, since BeforeHandler starts another when none is left
    // waiting.
    if (threads == 0) return nullptr;
    current.poller = poller;
  }
  // The current poller's mutex is still held, so the last Release cannot end this poller between
  // its being found and its user being counted.
  const std::lock_guard counted(poller->state_->mutex);
  ++poller->state_->users;
  return poller;
}

void Poller::Release() {
  State& state = *state_;
  std::list<os::Thread> threads;
  {
    Current& current = TheCurrent();
    const std::lock_guard lock(current.mutex);
    const std::lock_guard counted(state.mutex);
    if (--state.users > 0) return;
    if (current.poller.lock().get() == this) current.poller.reset();
    state.stopped = true;
    const std::uint64_t one = 1;
    if (write(state.stop.get(), &one, sizeof one) != sizeof one || !state.ArmStop()) {
      trace::Error("the channels' threads cannot be told to end");
    }
    // Taken out here but joined after the locks are released: an ending thread needs the state's
    // mutex to see `stopped`, so joining under it would never finish.
    threads.swap(state.threads);
  }
  threads.clear();  // Joins all but the caller's own.
  std::unordered_map<std::uint64_t, std::shared_ptr<Watch>> watches;
  const std::lock_guard lock(state.mutex);
  watches.swap(state.watches);
}

bool Poller::Add(const std::shared_ptr<Watch>& watch, int descriptor, std::uint32_t events) {
  State& state = *state_;
  const std::lock_guard lock(state.mutex);
  if (state.stopped || watch->id_ != 0) return false;
  const std::uint64_t id = state.next_id++;
  state.watches.emplace(id, watch);
  epoll_event event{events | EPOLLONESHOT, {.u64 = id}};
  // An event may come at once, but its thread needs the mutex to look up the id, so it finds the
  // watch complete.
  if (epoll_ctl(state.epoll.get(), EPOLL_CTL_ADD, descriptor, &event) != 0) {
    state.watches.erase(id);
    return false;
  }
  watch->id_ = id;
  watch->descriptor_ = descriptor;
  return true;
}

bool Poller::Arm(const Watch& watch, std::uint32_t events) {
  State& state = *state_;
  const std::lock_guard lock(state.mutex);
  if (watch.id_ == 0) return false;
  epoll_event event{events | EPOLLONESHOT, {.u64 = watch.id_}};
  // Modifying also reports what is ready already, so bytes that came between the last read and
  // this call are not missed.
  return epoll_ctl(state.epoll.get(), EPOLL_CTL_MOD, watch.descriptor_, &event) == 0;
}

void Poller::Remove(Watch& watch) {
  State& state = *state_;
  std::shared_ptr<Watch> removed;  // Let go after the lock, since it may be the last reference.
  const std::lock_guard lock(state.mutex);
  if (watch.id_ == 0) return;
  // After the last Release the table is empty while the watch keeps its id, so a miss here is
  // normal and the descriptor still leaves the set.
  if (const auto found = state.watches.find(watch.id_); found != state.watches.end()) {
    removed = std::move(found->second);
    state.watches.erase(found);
  }
  epoll_ctl(state.epoll.get(), EPOLL_CTL_DEL, watch.descriptor_, nullptr);
  watch.id_ = 0;
  watch.descriptor_ = -1;
}

// The caller has already left the count in Run. With two waiting, the first to take an event
// leaves one and starts nothing; the second leaves none and starts a thread. If that fails, the
// handler runs all the same.
void Poller::BeforeHandler() {
  State& state = *state_;
  const std::lock_guard lock(state.mutex);
  if (state.waiting == 0 && !state.stopped) {
    static_cast<void>(Guarded(false, [&] { return AddThread(); }));
  }
}

// With `mutex` held. The new thread counts as waiting from its start.
bool Poller::AddThread() {
  State& state = *state_;
  // A thread that ended by itself stays in the list until the next start clears it away.
  state.threads.remove_if([](const os::Thread& thread) { return !thread.IsRunning(); });
  const bool started = state.threads.emplace_back().Start(
      "kqIPC_Server", [self = shared_from_this()](const os::Event&) { self->Run(); });
  if (started) {
    ++state.waiting;
  } else {
    state.threads.pop_back();
  }
  return started;
}

void Poller::Run() {
  State& state = *state_;
  for (;;) {
    epoll_event event{};
    const int taken = epoll_wait(state.epoll.get(), &event, 1, -1);
    std::shared_ptr<Watch> watch;
    {
      const std::lock_guard lock(state.mutex);
      // Looked at before the event itself, so whatever woke the thread, it ends and wakes the
      // next.
      if (state.stopped) {
        static_cast<void>(state.ArmStop());
        return;
      }
      // An interrupted wait comes here too; the thread still counts as waiting and goes round
      // again.
      if (taken != 1) continue;
      // The system packs its event, so the id is copied out before a reference can bind to it.
      const std::uint64_t id = event.data.u64;
      if (const auto found = state.watches.find(id); found != state.watches.end()) {
        watch = found->second;
      }
      if (!watch) continue;
      --state.waiting;
    }
    // Called without the mutex, which Arm, Remove and BeforeHandler take themselves.
    Guarded([&] { watch->OnReady(event.events); });
    watch.reset();
    const std::lock_guard lock(state.mutex);
    if (state.stopped) {
      static_cast<void>(state.ArmStop());
      return;
    }
    // If two others wait by now, this thread ends; if only one does, it goes back and makes two.
    if (state.waiting >= kFewestWaiting) return;
    ++state.waiting;
  }
}

}  // namespace zv::ipc
