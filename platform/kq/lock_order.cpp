#include "platform/kq/lock_order.h"

#ifndef NDEBUG

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "platform/os/thread.h"
#include "platform/os/trace.h"

namespace zv::lock_order {
namespace {

struct Held {
  const void* mutex;
  LockRank rank;
  const char* name;
  Nesting* nesting;
};

std::atomic<std::uint64_t> last_nesting_id = 0;

// Remembers `child` as taken under `parent`, both held by the calling thread, and stops the process
// when the parent has been taken under the child before.
void Nest(const Held& parent, Nesting& child, const char* name) {
  const auto child_ids = std::span(child.children).first(child.count);
  if (std::ranges::find(child_ids, parent.nesting->id) != child_ids.end()) {
    Stop("the lock order is broken: ", std::string(name) + " is taken while " + parent.name +
                                           " is held, and they have nested the other way round");
  }
  Nesting& held = *parent.nesting;
  const auto ids = std::span(held.children).first(held.count);
  if (std::ranges::find(ids, child.id) == ids.end() && held.count < held.children.size()) {
    held.children[held.count++] = child.id;
  }
}

// The locks that a thread holds, in the order in which it took them. A thread holds a few at
// once; one that would hold more than this stops the process.
constexpr std::size_t kMostHeld = 32;
struct HeldLocks {
  std::size_t count = 0;
  std::array<Held, kMostHeld> held;
  const void* waiting_under = nullptr;  // The lock of a WaitingUnder.
};

// What the slot of a thread holds once it could not be given the memory for its locks.
void* Unchecked() {
  static char mark;
  return &mark;
}

os::PerThreadSlot& Slot() {
  // Never destroyed: threads may take locks while the process ends.
  static auto& slot = *new os::PerThreadSlot([](void* held) {
    if (held != Unchecked()) delete static_cast<HeldLocks*>(held);
  });
  return slot;
}

// Null when the thread could not be given the memory to keep what it holds: it goes unchecked.
HeldLocks* ThisThread() {
  void* held = Slot().Get();
  if (held == Unchecked()) return nullptr;
  if (!held) {
    held = new (std::nothrow) HeldLocks;
    Slot().Set(held ? held : Unchecked());
  }
  return static_cast<HeldLocks*>(held);
}

}  // namespace

void Stop(std::string_view why, std::string_view what) {
  trace::Error("{}{}", why, what);
  std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(why.size()), why.data(),
               static_cast<int>(what.size()), what.data());
  std::abort();
}

void Taking(const void* mutex, LockRank rank, const char* name) {
  const HeldLocks* const thread = ThisThread();
  if (!thread) return;
  const HeldLocks& locks = *thread;
  const Held* last = nullptr;
  for (std::size_t i = 0; i < locks.count; ++i) {
    const Held& held = locks.held[i];
    if (held.mutex == mutex) Stop(name, " is taken again by the thread that holds it");
    if (!last || held.rank >= last->rank) last = &held;
  }
  if (last && (rank < last->rank || (rank == last->rank && !Nests(rank)))) {
    Stop("the lock order is broken: ",
         std::string(name) + " is taken while " + last->name + " is held");
  }
}

void Taken(const void* mutex, LockRank rank, const char* name, Nesting* nesting) {
  HeldLocks* const thread = ThisThread();
  if (!thread) return;
  HeldLocks& locks = *thread;
  if (locks.count == locks.held.size()) Stop("too many locks are held with ", name);
  if (nesting) {
    if (nesting->id == 0) nesting->id = ++last_nesting_id;
    for (std::size_t i = locks.count; i-- > 0;) {
      if (locks.held[i].rank != rank || !locks.held[i].nesting) continue;
      Nest(locks.held[i], *nesting, name);
      break;
    }
  }
  locks.held[locks.count++] = {mutex, rank, name, nesting};
}

void Released(const void* mutex) {
  HeldLocks* const thread = ThisThread();
  if (!thread) return;
  HeldLocks& locks = *thread;
  for (std::size_t i = locks.count; i-- > 0;) {
    if (locks.held[i].mutex != mutex) continue;
    std::copy(locks.held.begin() + i + 1, locks.held.begin() + locks.count, locks.held.begin() + i);
    --locks.count;
    return;
  }
  Stop("a lock is released by a thread that does not hold it");
}

void ExpectNoLockHeld(const char* what) {
  const HeldLocks* const locks = ThisThread();
  for (std::size_t i = locks ? locks->count : 0; i-- > 0;) {
    const Held& held = locks->held[i];
    if (held.mutex != locks->waiting_under) {
      Stop(what, std::string(" while ") + held.name + " is held");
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
