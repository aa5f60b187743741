// A named thread that can be asked to end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/os/clock.h"
#include "platform/os/thread_name.h"

namespace zv::os {

// Every operation may be called from any thread, the thread itself included.
class Thread {
 public:
  // `stop` is set once the thread has been asked to end. An exception ends the thread, with a
  // trace.
  using Body = std::function<void(const Event& stop)>;

  Thread() = default;
  ~Thread() { Stop(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // False when it still runs, or when the system has no thread to give.
  [[nodiscard]] bool Start(std::string_view name, Body body);

  void RequestExit();

  // Asks the thread to end and waits until it has. On the thread itself it only asks.
  void Stop();

  bool IsRunning() const;
  bool IsCurrent() const;

 private:
  struct Run;
  std::shared_ptr<Run> run() const;

  mutable std::mutex mutex_;
  std::shared_ptr<Run> run_;
};

// A pointer that each thread has for itself, null at first. It lives in a system thread slot, since
// a module loaded at run time has no thread-local storage. Each thread calls for its own only.
class PerThreadSlot {
 public:
  // `release`, when given, is called with a thread's pointer when that thread ends, unless null.
  explicit PerThreadSlot(void (*release)(void*) = nullptr);
  ~PerThreadSlot();
  PerThreadSlot(const PerThreadSlot&) = delete;
  PerThreadSlot& operator=(const PerThreadSlot&) = delete;

  void Set(const void* value);
  void* Get() const;

 private:
  unsigned key_ = 0;
};

// A number that each thread has for itself, starting at 0, kept in the slot's pointer itself, so
// that a thread needs no memory for it.
class PerThreadCount {
 public:
  void Add(int step) { slot_.Set(reinterpret_cast<void*>(Get() + step)); }
  int Get() const { return static_cast<int>(reinterpret_cast<std::intptr_t>(slot_.Get())); }

 private:
  PerThreadSlot slot_;
};

}  // namespace zv::os
