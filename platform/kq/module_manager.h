// The process's module manager and component registry: the two ways to get an object without
// loading its module oneself. Both live as long as the process. Any thread may call.
#pragma once

#include <map>

#include "platform/kq/lock_order.h"
#include "platform/kq/module.h"

namespace zv {

// Loads each module once and keeps it for good. That is why it has no use for the counts that its
// objects report to it, nor for flags that would say when to unload.
class ModuleManager final : public IHost {
 public:
  Result CreateObject(TextView path, const Guid& clsid, const Guid& iid, void** out);

  template <class Interface>
  Result CreateObject(TextView path, const Guid& clsid, Ref<Interface>& out) {
    return Receive(out,
                   [&](void** raw) { return CreateObject(path, clsid, Interface::kIid, raw); });
  }

  Result ObjectCreated(ModuleHandle) override { return rc::kOk; }
  void ObjectReleased(ModuleHandle) override {}

  Result QueryInterface(const Guid& iid, void** out) override;
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }

 private:
  RankedMutex<LockRank::kModuleLoad> mutex_{"the module manager's modules"};
  std::map<Text, Module, std::less<>> modules_;
};

ModuleManager& GetModuleManager();

// The components that the program offers to the modules it has loaded.
class ComponentRegistry {
 public:
  void Register(const Guid& component, ObjectCreator creator);
  void Unregister(const Guid& component);

  // rc::kNotFound for a component that is not registered.
  Result CreateInstance(const Guid& component, const Guid& iid, void** out) const;

  template <class Interface>
  Result CreateInstance(const Guid& component, Ref<Interface>& out) const {
    return Receive(out,
                   [&](void** raw) { return CreateInstance(component, Interface::kIid, raw); });
  }

 private:
  mutable LeafMutex mutex_{"the component registry"};
  std::map<Guid, ObjectCreator> creators_;
};

ComponentRegistry& GetComponentRegistry();

}  // namespace zv
