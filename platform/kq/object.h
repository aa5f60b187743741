// The object model: reference counts, interface queries and the count of live objects. It is all in
// this header, with hidden visibility, so that every module counts its own objects.
//
//   class Engine final : public Object<IEngine, IEngineOptions> { ... };
//   class Source final : public Extends<ElementImpl, IEngineSink> { ... };
#pragma once

#include <atomic>

#include "platform/kq/interface.h"
#include "platform/kq/result.h"

#pragma GCC visibility push(hidden)

namespace zv {

namespace this_module {

inline std::atomic<std::int32_t> live_objects = 0;
inline ModuleHandle Handle() { return &live_objects; }

}  // namespace this_module

// The root of every object. On its own it answers no interface.
class ObjectBase : public IObject {
 public:
  ObjectBase(const ObjectBase&) = delete;
  ObjectBase& operator=(const ObjectBase&) = delete;
  virtual ~ObjectBase() { --this_module::live_objects; }

  // Once after construction, before any use; and once before the last Release destroys the object.
  virtual Result Initialize() { return rc::kOk; }
  virtual void Uninitialize() {}

  Result QueryInterface(const Guid& /*iid*/, void** out) override {
    if (!out) return rc::kInvalidArgument;
    *out = nullptr;
    return rc::kNoInterface;
  }
  std::uint32_t AddRef() override {
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  std::uint32_t Release() override {
    const std::uint32_t left = DropReference();
    if (left == 0) Destroy();
    return left;
  }

  IHost* GetHost() const { return host_.get(); }
  void SetHost(IHost* host) { host_ = host; }

  // For an object that the host did not make itself, and so has to be told of.
  Result AttachHost(IHost* host) {
    if (host) {
      ZV_RETURN_IF_FAILED(host->ObjectCreated(this_module::Handle()));
    }
    SetHost(host);
    return rc::kOk;
  }

 protected:
  ObjectBase() { ++this_module::live_objects; }

  std::uint32_t DropReference() { return references_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

  void Destroy() {
    references_ = 1;  // A reference that Uninitialize takes and drops must not lead here again.
    Uninitialize();
    const Ref<IHost> host = host_;
    delete this;
    if (host) host->ObjectReleased(this_module::Handle());
  }

 private:
  std::atomic<std::uint32_t> references_ = 0;
  Ref<IHost> host_;
};

// Adds interfaces to a class. The first of them becomes the main interface.
template <class Base, class... Interfaces>
class Extends : public Base, public Interfaces... {
 public:
  using Base::Base;

  Result QueryInterface(const Guid& iid, void** out) override {
    if (!out || !(Answer<Interfaces>(this, iid, out) || ...)) return Base::QueryInterface(iid, out);
    AddRef();
    return rc::kOk;
  }
  std::uint32_t AddRef() override { return Base::AddRef(); }
  std::uint32_t Release() override { return Base::Release(); }

 private:
  template <class Interface>
  static bool Answer(Interface* self, const Guid& iid, void** out) {
    if constexpr (requires { Interface::kIid; }) {
      if (iid == Interface::kIid || iid == kNullGuid) {
        *out = self;
        return true;
      }
    }
    if constexpr (requires { typename Interface::Extended; }) {
      return Answer<typename Interface::Extended>(self, iid, out);
    }
    return false;
  }
};

template <class... Interfaces>
using Object = Extends<ObjectBase, Interfaces...>;

}  // namespace zv

#pragma GCC visibility pop
