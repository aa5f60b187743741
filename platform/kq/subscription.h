// Owns a subscription that has been made, and ends it when it goes: `source->Unsubscribe(key)`.
// Since an unsubscribe waits for a call under way, the listener is not called once its owner has
// gone, unless the owner goes inside that very call. Called by whoever holds it.
#pragma once

#include <utility>

#include "platform/kq/ref.h"

namespace zv {

template <class Source, class Key>
class Subscription {
 public:
  Subscription() = default;
  Subscription(Ref<Source> source, Key key) : source_(std::move(source)), key_(key) {}
  ~Subscription() { Reset(); }

  Subscription(Subscription&& other) noexcept
      : source_(std::exchange(other.source_, nullptr)), key_(other.key_) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      Reset();
      source_ = std::exchange(other.source_, nullptr);
      key_ = other.key_;
    }
    return *this;
  }

  void Reset() {
    if (const Ref<Source> source = std::exchange(source_, nullptr)) source->Unsubscribe(key_);
  }

  explicit operator bool() const { return static_cast<bool>(source_); }

 private:
  Ref<Source> source_;
  Key key_{};
};

}  // namespace zv
