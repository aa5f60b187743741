#include "platform/kq/lock_order.h"

#ifndef NDEBUG

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/os/thread.h"
#include "platform/os/trace.h"

namespace zv::lock_order {
namespace {

struct Held {
  const void* mutex;
  LockRank rank;
  Tracked* tracked;
};

// The locks that a thread holds, in the order in which it took them. A thread holds a few at
// once; one that would hold more than this stops the process. What other threads read of it is
// atomic: another's wait for this thread stops the process when this one takes its lock.
constexpr std::size_t kMostHeld = 32;
struct HeldLocks {
  std::size_t count = 0;
  std::array<Held, kMostHeld> held;
  const void* waiting_under = nullptr;  // The lock of a WaitingUnder.

  std::atomic<std::thread::id> id;
  std::atomic<const Tracked*> wanting = nullptr;  // The lock that it is about to wait for.
  std::atomic<const char*> awaiting = nullptr;    // What it waits for, when a thread.
  std::atomic<std::thread::id> awaited;           // That thread; none for any.
};

// Every thread's locks, kept for the next thread when one ends, so that another thread may read a
// holder's even as it ends. Never destroyed: threads may take locks while the process ends.
struct Threads {
  std::mutex mutex;
  std::vector<HeldLocks*> all;
  std::vector<HeldLocks*> free;
};
Threads& AllThreads() {
  static auto& threads = *new Threads;
  return threads;
}

void Retire(void* held) {
  auto* const locks = static_cast<HeldLocks*>(held);
  locks->count = 0;
  locks->waiting_under = nullptr;
  locks->wanting = nullptr;
  locks->awaiting = nullptr;
  locks->id = std::thread::id();
  Threads& threads = AllThreads();
  const std::lock_guard lock(threads.mutex);
  threads.free.push_back(locks);  // Has room: it is reserved for every one made.
}

// What the slot of a thread holds once it could not be given the memory for its locks.
void* Unchecked() {
  static char mark;
  return &mark;
}

os::PerThreadSlot& Slot() {
  static auto& slot = *new os::PerThreadSlot([](void* held) {
    if (held != Unchecked()) Retire(held);
  });
  return slot;
}

HeldLocks* NewHeldLocks() {
  Threads& threads = AllThreads();
  const std::lock_guard lock(threads.mutex);
  if (!threads.free.empty()) {
    HeldLocks* const reused = threads.free.back();
    threads.free.pop_back();
    return reused;
  }
  auto* const made = new (std::nothrow) HeldLocks;
  if (!made) return nullptr;
  try {
    threads.free.reserve(threads.all.size() + 1);
    threads.all.push_back(made);
  } catch (const std::bad_alloc&) {
    delete made;
    return nullptr;
  }
  return made;
}

// Null when the thread could not be given the memory to keep what it holds: it goes unchecked.
HeldLocks* ThisThread() {
  void* held = Slot().Get();
  if (held == Unchecked()) return nullptr;
  if (!held) {
    HeldLocks* const made = NewHeldLocks();
    if (made) made->id = std::this_thread::get_id();
    held = made ? static_cast<void*>(made) : Unchecked();
    Slot().Set(held);
  }
  return static_cast<HeldLocks*>(held);
}

// The locks of the ranks that nest, each with the locks taken under it and those it was taken
// under. A lock leaves it when destroyed: a cycle through a lock that is gone cannot deadlock.
struct Graph {
  struct Node {
    std::vector<const Tracked*> children;
    std::vector<const Tracked*> parents;
  };
  std::mutex mutex;
  std::unordered_map<const Tracked*, Node> nodes;
};
Graph& TheGraph() {
  static auto& graph = *new Graph;
  return graph;
}

// Whether `to` has been taken under `from`, directly or through other locks.
bool Reaches(const Graph& graph, const Tracked* from, const Tracked* to) {
  std::vector<const Tracked*> next{from};
  std::unordered_set<const Tracked*> seen{from};
  while (!next.empty()) {
    const auto found = graph.nodes.find(next.back());
    next.pop_back();
    if (found == graph.nodes.end()) continue;
    for (const Tracked* child : found->second.children) {
      if (child == to) return true;
      if (seen.insert(child).second) next.push_back(child);
    }
  }
  return false;
}

// Checks `tracked`, about to be taken, against every lock of its rank that the thread holds, and
// remembers it as the child of each.
void Nest(const HeldLocks& locks, LockRank rank, Tracked& tracked) {
  Graph& graph = TheGraph();
  const std::lock_guard lock(graph.mutex);
  for (std::size_t i = 0; i < locks.count; ++i) {
    const Held& parent = locks.held[i];
    if (parent.rank != rank) continue;
    if (Reaches(graph, &tracked, parent.tracked)) {
      Stop("the lock order is broken: ", std::string(tracked.name) + " is taken while " +
                                             parent.tracked->name +
                                             " is held, and they have nested the other way round");
    }
  }
  try {
    for (std::size_t i = 0; i < locks.count; ++i) {
      Tracked* const parent = locks.held[i].tracked;
      if (locks.held[i].rank != rank) continue;
      auto& children = graph.nodes[parent].children;
      if (std::ranges::find(children, &tracked) != children.end()) continue;
      auto& parents = graph.nodes[&tracked].parents;
      children.push_back(&tracked);
      try {
        parents.push_back(parent);
      } catch (const std::bad_alloc&) {
        children.pop_back();
        throw;
      }
      parent->in_graph = true;
      tracked.in_graph = true;
    }
  } catch (const std::bad_alloc&) {
    // What could not be remembered goes unchecked.
  }
}

std::string Deadlock(const char* what, const Tracked& lock, const HeldLocks& taker) {
  std::string text = std::string(what) + " while " + lock.name +
                     " is held, and the thread that it waits for is taking " + lock.name;
  if (taker.count > 0) text += std::string(" under ") + taker.held[taker.count - 1].tracked->name;
  return text;
}

bool Awaits(const HeldLocks& waiter, const HeldLocks& thread) {
  const std::thread::id awaited = waiter.awaited;
  return waiter.awaiting != nullptr && (awaited == std::thread::id() || awaited == thread.id);
}

}  // namespace

Tracked::~Tracked() {
  if (!in_graph) return;
  Graph& graph = TheGraph();
  const std::lock_guard lock(graph.mutex);
  const auto found = graph.nodes.find(this);
  if (found == graph.nodes.end()) return;
  const auto forget = [&](const Tracked* other, auto member) {
    if (const auto node = graph.nodes.find(other); node != graph.nodes.end()) {
      std::erase(node->second.*member, this);
    }
  };
  for (const Tracked* parent : found->second.parents) forget(parent, &Graph::Node::children);
  for (const Tracked* child : found->second.children) forget(child, &Graph::Node::parents);
  graph.nodes.erase(found);
}

void Stop(std::string_view why, std::string_view what) {
  trace::Error("{}{}", why, what);
  std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(why.size()), why.data(),
               static_cast<int>(what.size()), what.data());
  std::abort();
}

void Taking(const void* mutex, LockRank rank, Tracked& tracked) {
  HeldLocks* const thread = ThisThread();
  if (!thread) return;
  HeldLocks& locks = *thread;
  const Held* last = nullptr;
  for (std::size_t i = 0; i < locks.count; ++i) {
    const Held& held = locks.held[i];
    if (held.mutex == mutex) Stop(tracked.name, " is taken again by the thread that holds it");
    if (!last || held.rank >= last->rank) last = &held;
  }
  if (last && (rank < last->rank || (rank == last->rank && !Nests(rank)))) {
    Stop("the lock order is broken: ",
         std::string(tracked.name) + " is taken while " + last->tracked->name + " is held");
  }
  if (last && rank == last->rank) Nest(locks, rank, tracked);
  // Told before the holder is read, as the waiter's wait before it reads what others take: one of
  // the two sees the other.
  locks.wanting = &tracked;
  const auto* const holder = static_cast<const HeldLocks*>(tracked.holder.load());
  if (holder && holder != thread && Awaits(*holder, locks)) {
    Stop("a thread deadlocks: ", Deadlock(holder->awaiting, tracked, locks));
  }
}

void Taken(const void* mutex, LockRank rank, Tracked& tracked, bool alone) {
  HeldLocks* const thread = ThisThread();
  if (!thread) return;
  HeldLocks& locks = *thread;
  if (locks.count == locks.held.size()) Stop("too many locks are held with ", tracked.name);
  locks.held[locks.count++] = {mutex, rank, &tracked};
  locks.wanting = nullptr;
  if (alone) tracked.holder = thread;
}

void Retaken(Tracked& tracked) {
  if (HeldLocks* const thread = ThisThread()) tracked.holder = thread;
}

void Released(const void* mutex, Tracked& tracked) {
  HeldLocks* const thread = ThisThread();
  if (!thread) return;
  HeldLocks& locks = *thread;
  for (std::size_t i = locks.count; i-- > 0;) {
    if (locks.held[i].mutex != mutex) continue;
    std::copy(locks.held.begin() + i + 1, locks.held.begin() + locks.count, locks.held.begin() + i);
    --locks.count;
    if (tracked.holder == thread) tracked.holder = nullptr;
    return;
  }
  Stop("a lock is released by a thread that does not hold it");
}

AwaitingThread::AwaitingThread(const char* what, std::thread::id thread) {
  HeldLocks* const self = ThisThread();
  if (!self) return;
  earlier_what_ = self->awaiting;
  earlier_thread_ = self->awaited;
  self->awaited = thread;
  self->awaiting = what;
  if (self->count == 0) return;
  Threads& threads = AllThreads();
  const std::lock_guard lock(threads.mutex);
  for (const HeldLocks* other : threads.all) {
    if (other == self) continue;
    const Tracked* const wanted = other->wanting;
    // What it holds stays as it is while it waits for a lock that this thread holds.
    if (wanted && wanted->holder == self && Awaits(*self, *other)) {
      Stop("a thread deadlocks: ", Deadlock(what, *wanted, *other));
    }
  }
}

AwaitingThread::~AwaitingThread() {
  if (HeldLocks* const self = ThisThread()) {
    self->awaited = earlier_thread_;
    self->awaiting = earlier_what_;
  }
}

void ExpectNoLockHeld(const char* what) {
  const HeldLocks* const locks = ThisThread();
  for (std::size_t i = locks ? locks->count : 0; i-- > 0;) {
    const Held& held = locks->held[i];
    if (held.mutex != locks->waiting_under) {
      Stop(what, std::string(" while ") + held.tracked->name + " is held");
    }
  }
}

WaitingUnder::WaitingUnder(const void* mutex) {
  if (HeldLocks* const locks = ThisThread()) earlier_ = std::exchange(locks->waiting_under, mutex);
}

WaitingUnder::~WaitingUnder() {
  if (HeldLocks* const locks = ThisThread()) locks->waiting_under = earlier_;
}

int HeldOfRank(LockRank rank) {
  const HeldLocks* const locks = ThisThread();
  int count = 0;
  for (std::size_t i = 0; locks && i < locks->count; ++i)
    count += locks->held[i].rank == rank ? 1 : 0;
  return count;
}

}  // namespace zv::lock_order

#endif
