// The one object of a class that a process has, for as long as anybody holds it.
#pragma once

#include "platform/kq/class_factory.h"
#include "platform/kq/lock_order.h"
#include "platform/kq/module_manager.h"
#include "platform/kq/result.h"
#include "platform/os/trace.h"

namespace zv {

// T may have `void Withdraw()`. It runs at the last Release under the slot, before a successor can
// be made, and waits for nothing but the deliveries under way. Uninitialize runs after it with no
// lock held.
template <class T, LockRank kSlotRank>
class Singleton final : public T {
 public:
  using T::T;

  // Null when it cannot be made, or the host refuses it; the next call tries again.
  template <class... Args>
  static Ref<T> Get(IHost* host, const Args&... args) {
    const std::lock_guard lock(mutex_);
    if (instance_) return instance_;
    const Result made = Guarded(rc::kOutOfMemory, [&] {
      auto object = std::make_unique<Singleton>(args...);
      ZV_RETURN_IF_FAILED(object->Initialize());
      // The host hears of the object once, as it hears of its end once.
      if (const Result attached = object->AttachHost(host); Failed(attached)) {
        object->Uninitialize();
        return attached;
      }
      instance_ = object.release();
      return rc::kOk;
    });
    if (Failed(made)) {
      trace::Error("cannot create a singleton: {}", trace::Code{made});
      return nullptr;
    }
    return instance_;
  }

  // Under the lock, so that Get never hands out an object that is about to go.
  std::uint32_t Release() override {
    std::unique_lock lock(mutex_);
    if (const std::uint32_t left = this->DropReference()) return left;
    instance_ = nullptr;
    if constexpr (requires { this->Withdraw(); }) {
      // Its unsubscriptions wait for the deliveries under way, so a listener that made a successor
      // meanwhile would wait for the slot for good.
      const lock_order::WaitingUnder withdrawing(&mutex_);
      this->Withdraw();
    }
    lock.unlock();
    this->Destroy();
    return 0;
  }

 private:
  static inline RankedMutex<kSlotRank> mutex_{"a singleton's slot"};
  static inline Singleton* instance_ = nullptr;
};

// The factory of a singleton class. `kGetter` takes the host and gives the object.
template <auto kGetter>
class SingletonFactory final : public Object<IClassFactory> {
 public:
  Result CreateInstance(const Guid& iid, void** out) override {
    if (!out) return rc::kInvalidArgument;
    *out = nullptr;
    const auto object = kGetter(&GetModuleManager());
    return object ? object->QueryInterface(iid, out) : rc::kOutOfMemory;
  }
};

template <auto kGetter>
Ref<IClassFactory> MakeSingletonFactory() {
  return MakeRef<SingletonFactory<kGetter>>();
}

}  // namespace zv
