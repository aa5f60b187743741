// Counted references to objects and interfaces.
#pragma once

#include <concepts>
#include <cstddef>
#include <mutex>
#include <utility>

#include "platform/kq/lock_order.h"

namespace zv {

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) : object_(object) {
    if (object_) object_->AddRef();
  }
  Ref(const Ref& other) : Ref(other.object_) {}
  Ref(Ref&& other) noexcept : object_(other.Detach()) {}
  template <class U>
    requires std::convertible_to<U*, T*>
  Ref(Ref<U> other) : object_(other.Detach()) {}
  ~Ref() {
    if (object_) object_->Release();
  }

  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  // Takes over, or gives up, a reference that is already counted.
  static Ref Adopt(T* object) {
    Ref ref;
    ref.object_ = object;
    return ref;
  }
  [[nodiscard]] T* Detach() { return std::exchange(object_, nullptr); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  friend bool operator==(const Ref&, const Ref&) = default;

 private:
  T* object_ = nullptr;
};

// Constructs an object. Initializing it is up to the caller.
template <class T, class... Args>
Ref<T> MakeRef(Args&&... args) {
  return Ref<T>(new T(std::forward<Args>(args)...));
}

// A reference that threads read while another replaces it. Nothing is released under its lock.
template <class T>
class SharedRef {
 public:
  Ref<T> Load() const {
    const std::lock_guard lock(mutex_);
    return ref_;
  }
  Ref<T> Exchange(Ref<T> ref) {
    const std::lock_guard lock(mutex_);
    return std::exchange(ref_, std::move(ref));
  }
  void Store(Ref<T> ref) { Exchange(std::move(ref)); }
  Ref<T> Take() { return Exchange(nullptr); }

 private:
  mutable LeafMutex mutex_{"a shared reference"};
  Ref<T> ref_;
};

}  // namespace zv
