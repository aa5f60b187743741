#include "platform/kq/module_manager.h"

#include "platform/kq/error_report.h"
#include "platform/kq/result.h"

namespace zv {

Result ModuleManager::CreateObject(TextView path, const Guid& clsid, const Guid& iid, void** out) {
  return Guarded(rc::kOutOfMemory, [&] {
    std::unique_lock lock(mutex_);
    auto found = modules_.find(path);
    if (found == modules_.end()) {
      Module module;
      ZV_RETURN_IF_FAILED(module.Load(path));
      found = modules_.emplace(path, std::move(module)).first;
    }
    lock.unlock();  // A new object may well create others.
    return found->second.CreateObject(clsid, iid, out, this);
  });
}

Result ModuleManager::QueryInterface(const Guid& iid, void** out) {
  if (!out) return rc::kInvalidArgument;
  *out = iid == kNullGuid ? this : nullptr;
  return *out ? rc::kOk : rc::kNoInterface;
}

ModuleManager& GetModuleManager() {
  static auto* manager = new ModuleManager;
  return *manager;
}

void ComponentRegistry::Register(const Guid& component, ObjectCreator creator) {
  const std::lock_guard lock(mutex_);
  creators_[component].swap(creator);
}

void ComponentRegistry::Unregister(const Guid& component) {
  std::unique_lock lock(mutex_);
  const auto removed = creators_.extract(component);
  lock.unlock();  // The creator may own an object whose end asks for a component.
}

Result ComponentRegistry::CreateInstance(const Guid& component, const Guid& iid, void** out) const {
  return Guarded(rc::kOutOfMemory, [&] {
    std::unique_lock lock(mutex_);
    const auto found = creators_.find(component);
    if (found == creators_.end()) return rc::kNotFound;
    const ObjectCreator creator = found->second;
    lock.unlock();
    return creator(iid, out);
  });
}

ComponentRegistry& GetComponentRegistry() {
  static auto* registry = new ComponentRegistry;
  return *registry;
}

}  // namespace zv
