#include "platform/os/thread.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <system_error>
#include <thread>

#include "platform/os/trace.h"

namespace zv::os {

// Shared with the thread, which may outlive the Thread object that started it.
struct Thread::Run {
  ~Run() {
    if (thread.joinable()) thread.detach();
  }

  void Join() {
    const std::lock_guard lock(join_mutex);
    if (thread.joinable()) thread.join();
  }

  static thread_local const Run* current;

  Event stop;
  std::atomic<bool> finished = false;
  std::mutex join_mutex;
  std::thread thread;
};

thread_local const Thread::Run* Thread::Run::current = nullptr;

bool Thread::Start(std::string_view name, Body body) {
  const std::lock_guard lock(mutex_);
  if (run_) {
    if (!run_->finished) return false;
    run_->Join();
  }
  auto run = std::make_shared<Run>();
  try {
    run->thread = std::thread([run, name = std::string(name), body = std::move(body)]() mutable {
      Run::current = run.get();
      SetThreadName(name);
      try {
        body(run->stop);
      } catch (const std::exception& error) {
        trace::Error("thread {} ended by an exception: {}", name, error.what());
      }
      body = nullptr;
      run->finished = true;
    });
  } catch (const std::system_error& error) {
    trace::Error("cannot start thread {}: {}", name, error.what());
    return false;
  }
  run_ = std::move(run);
  return true;
}

void Thread::RequestExit() {
  if (const auto run = this->run()) run->stop.Set();
}

void Thread::Stop() {
  const auto run = this->run();
  if (!run) return;
  run->stop.Set();
  if (run.get() != Run::current) run->Join();
}

bool Thread::IsRunning() const {
  const auto run = this->run();
  return run && !run->finished;
}

bool Thread::IsCurrent() const { return Run::current && run().get() == Run::current; }

std::shared_ptr<Thread::Run> Thread::run() const {
  const std::lock_guard lock(mutex_);
  return run_;
}

static_assert(sizeof(pthread_key_t) == sizeof(unsigned));

PerThreadSlot::PerThreadSlot(void (*release)(void*)) {
  pthread_key_t key = 0;
  if (const int failed = pthread_key_create(&key, release)) {
    throw std::system_error(failed, std::generic_category(), "no thread slot is left");
  }
  key_ = key;
}

PerThreadSlot::~PerThreadSlot() { pthread_key_delete(key_); }

void PerThreadSlot::Set(const void* value) { pthread_setspecific(key_, value); }

void* PerThreadSlot::Get() const { return pthread_getspecific(key_); }

}  // namespace zv::os
