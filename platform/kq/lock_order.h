// The order of the locks (docs/architecture.md, "Lock order"). Every lock above the platform layer
// but a user interface's is a RankedMutex whose rank is in its type (scripts/check-locks refuses a
// plain one). A thread takes a lock only while every lock that it holds has a lower rank; the data
// locks and the start gates, which nest along the graph of the elements, may also be taken under
// another of their rank, parent before child and never the other way round. A leaf is held for one
// step that calls out to nothing, so no lock is taken under it. A debug build keeps the locks that
// each thread holds and stops the process, naming both locks, before a lock taken against the order
// is waited for, so that even two threads that really deadlock stop with a message; a wait for
// another thread under a lock that it takes stops the same way (AwaitingThread). A release build
// checks nothing, and the mutexes are plain ones.
#pragma once

#include <atomic>
#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace zv {

// Lower ranks are taken first.
enum class LockRank : std::uint8_t {
  // A server's session while one of its requests is served, its handler included.
  kServing,

  // In the service. A request lock, held across a whole request of a mode element.
  kRequest,
  // Held across a call to a back end or to the settings store, which never calls back under it.
  kBackEndCall,
  // A source's update lock, under which it reads its back end and sets its data events.
  kSourceUpdate,
  // A listener that follows another module's element, while it reads that element.
  kFollower,

  // A widget's session while it changes the account records, and then the records themselves.
  kWidgetChange,
  kAccountRecords,

  // In a client: the cache's slot, its connect lock across the one read of the element directory,
  // its map, the connection's slot, and an element's statistics client while it connects.
  kCacheSlot,
  kCacheConnect,
  kCacheMap,
  kConnectionSlot,
  kStatisticsClient,
  kStatisticsConnect,

  // An element's data, in the service and in a client, consumer before child.
  kData,
  // A client connection's parked pushes, which an element takes under its data lock.
  kParkedPushes,
  // An element's start gate in the service, parent before child.
  kElementLife,
  // The product's facts, read once from the store.
  kProductFacts,

  // The stand-ins, which a call of the module reaches under its locks: the features' elements and
  // their watches, the global events' and the settings' clients, a listener list's hooks, which
  // run with the list's lock let go of, a lasting channel, a client channel's delivery.
  kFeatures,
  kFeatureWatches,
  kGlobalEventTopics,
  kSettingsSinks,
  kListenerHooks,
  kLastingChannel,
  kDelivery,
  // The services: the statistics' writes, the store's writes of standard users, which wait for
  // each other before they wait with root's, and the store's commits, each told to its
  // subscribers, a server's sessions and their sockets, the subscribers of a channel, the poller.
  kStatisticsWrite,
  kStoreUserWrite,
  kStoreCommit,
  kServerSessions,
  kSessionSocket,
  kSubscribers,
  kCurrentPoller,

  // What loads a module while it is held: the cache's other providers, the module manager.
  kProviders,
  kModuleLoad,

  // Held for one step that calls out to nothing.
  kLeaf,
};

namespace lock_order {

#ifndef NDEBUG
inline constexpr bool kChecked = true;
#else
inline constexpr bool kChecked = false;
#endif

// Locks of these ranks may nest: they follow the graph of the elements.
constexpr bool Nests(LockRank rank) {
  return rank == LockRank::kData || rank == LockRank::kElementLife;
}

// What a debug build keeps of a ranked mutex. A lock of a rank that nests has a place in the graph
// of its rank for as long as it lives: one taken under another is that one's child for good, so
// that a debug build stops the process when they would nest the other way round, directly or
// through others, before they deadlock.
#ifndef NDEBUG
struct Tracked {
  constexpr Tracked(const char* name, bool nests) : name(name), nests(nests) {}
  ~Tracked();
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;

  const char* const name;
  const bool nests;
  std::atomic<bool> in_graph = false;
  // The thread that holds it alone, for a wait on another thread that wants it.
  std::atomic<const void*> holder = nullptr;
};
#else
struct Tracked {
  constexpr Tracked(const char* /*name*/, bool /*nests*/) {}
};
#endif

// What a thread holds, for the debug build's checks.
#ifndef NDEBUG
// Aborts rather than throws: the fault is in the code, and the stack shows where.
[[noreturn]] void Stop(std::string_view why, std::string_view what = {});
// Before the lock is waited for: the order against every lock that the thread holds, and a thread
// that waits for this one while it holds the lock.
void Taking(const void* mutex, LockRank rank, Tracked& tracked);
void Taken(const void* mutex, LockRank rank, Tracked& tracked, bool alone);
void Released(const void* mutex, Tracked& tracked);
// The calling thread has its lock back after a wait on a condition.
void Retaken(Tracked& tracked);
// How many locks of `rank` the calling thread holds.
int HeldOfRank(LockRank rank);
// Stops the process, naming the lock, when the calling thread holds any, saying `what` it was about
// to do: for a call that waits for other threads, which may want that lock.
void ExpectNoLockHeld(const char* what);
#else
inline void Taking(const void*, LockRank, Tracked&) {}
inline void Taken(const void*, LockRank, Tracked&, bool) {}
inline void Released(const void*, Tracked&) {}
inline void Retaken(Tracked&) {}
inline void ExpectNoLockHeld(const char*) {}
#endif

// Says, for as long as it lives, that the calling thread waits for `thread` (for any other thread,
// when not given: a future's) to end or answer. A debug build stops the process, naming the locks,
// when that thread takes or is taking a lock that the caller holds, which would deadlock.
class AwaitingThread {
 public:
#ifndef NDEBUG
  explicit AwaitingThread(const char* what, std::thread::id thread = {});
  ~AwaitingThread();
#else
  explicit AwaitingThread(const char* /*what*/, std::thread::id /*thread*/ = {}) {}
#endif
  AwaitingThread(const AwaitingThread&) = delete;
  AwaitingThread& operator=(const AwaitingThread&) = delete;

 private:
  [[maybe_unused]] const char* earlier_what_ = nullptr;
  [[maybe_unused]] std::thread::id earlier_thread_;
};

// A future's result and a thread's end, waited for as AwaitingThread says.
template <class Future>
decltype(auto) Get(Future&& future) {
  const AwaitingThread awaiting("a future is waited for");
  future.wait();
  return std::forward<Future>(future).get();
}
inline void Join(std::thread& thread) {
  const AwaitingThread awaiting("a thread is joined", thread.get_id());
  thread.join();
}

// Lets the calling thread wait under the one lock given, which it holds, for as long as it lives:
// for a singleton's last Release, which gives up its subscriptions before a successor can be made.
class WaitingUnder {
 public:
#ifndef NDEBUG
  explicit WaitingUnder(const void* mutex);
  ~WaitingUnder();
#else
  explicit WaitingUnder(const void*) {}
#endif
  WaitingUnder(const WaitingUnder&) = delete;
  WaitingUnder& operator=(const WaitingUnder&) = delete;

 private:
  [[maybe_unused]] const void* earlier_ = nullptr;
};

}  // namespace lock_order

template <LockRank kRank, class Native>
class BasicRankedMutex;

template <LockRank kRank, class Ready>
void Wait(std::condition_variable& condition,
          std::unique_lock<BasicRankedMutex<kRank, std::mutex>>& lock, Ready ready);

// A mutex of its rank, shared when `Native` is.
template <LockRank kRank, class Native>
class BasicRankedMutex {
 public:
  // `name` says which lock it is when the order is broken; it must outlive the mutex.
  explicit constexpr BasicRankedMutex(const char* name)
      : tracked_(name, lock_order::Nests(kRank)) {}
  BasicRankedMutex(const BasicRankedMutex&) = delete;
  BasicRankedMutex& operator=(const BasicRankedMutex&) = delete;

  void lock() {
    lock_order::Taking(this, kRank, tracked_);
    mutex_.lock();
    lock_order::Taken(this, kRank, tracked_, true);
  }
  // Waits for nothing, so it orders nothing, but what is taken under it is checked against it.
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    lock_order::Taken(this, kRank, tracked_, true);
    return true;
  }
  void unlock() {
    lock_order::Released(this, tracked_);
    mutex_.unlock();
  }

  void lock_shared()
    requires std::same_as<Native, std::shared_mutex>
  {
    lock_order::Taking(this, kRank, tracked_);
    mutex_.lock_shared();
    lock_order::Taken(this, kRank, tracked_, false);
  }
  void unlock_shared()
    requires std::same_as<Native, std::shared_mutex>
  {
    lock_order::Released(this, tracked_);
    mutex_.unlock_shared();
  }

  // A shared lock of a rank that nests would be taken by several threads at once.
  static_assert(!lock_order::Nests(kRank) || std::same_as<Native, std::mutex>);

 private:
  // The wait alone takes the mutex past the checks, keeping the rank of its lock meanwhile.
  template <LockRank kWaitRank, class Ready>
  friend void Wait(std::condition_variable& condition,
                   std::unique_lock<BasicRankedMutex<kWaitRank, std::mutex>>& lock, Ready ready);

  Native mutex_;
  [[no_unique_address]] lock_order::Tracked tracked_;
};

template <LockRank kRank>
using RankedMutex = BasicRankedMutex<kRank, std::mutex>;
template <LockRank kRank>
using RankedSharedMutex = BasicRankedMutex<kRank, std::shared_mutex>;
using LeafMutex = RankedMutex<LockRank::kLeaf>;
using RequestMutex = RankedMutex<LockRank::kRequest>;

// Waits on `condition` until `ready()`, as std::condition_variable::wait does. The thread keeps the
// lock's rank meanwhile: it takes nothing else while it waits.
template <LockRank kRank, class Ready>
void Wait(std::condition_variable& condition,
          std::unique_lock<BasicRankedMutex<kRank, std::mutex>>& lock, Ready ready) {
  std::unique_lock native(lock.mutex()->mutex_, std::adopt_lock);
  condition.wait(native, std::move(ready));
  native.release();
  lock_order::Retaken(lock.mutex()->tracked_);
}

}  // namespace zv
