// What the engine's objects have in common: a state, whose changes they tell one sink.
#pragma once

#include "platform/kq/class_factory.h"
#include "platform/os/text.h"
#include "sdk/suite/av_engine.h"
#include "suite/common/state.h"
#include "suite/tulsen/classes.h"

namespace zv::suite {

template <class Sink, class... Interfaces>
class EngineObject : public Object<Interfaces...> {
 public:
  HRESULT RegisterCallback(Ref<Sink> sink) override {
    if (!sink) return E_POINTER;
    return Guarded(E_OUTOFMEMORY, [&] {
      return state_.Watch([this, sink](TextView name) { Notify(*sink, name); });
    });
  }

  void UnregisterCallback() override { state_.Unwatch(); }

 protected:
  explicit EngineObject(TextView name) : state_(name) {}

  // Notify must not be running any more when the derived class goes.
  void Uninitialize() override { state_.Unwatch(); }

  // On the store's thread; see State::Watch.
  virtual void Notify(Sink& sink, TextView name) = 0;

  State state_;
};

}  // namespace zv::suite
