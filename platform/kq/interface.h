// What every interface of the suite begins with.
#pragma once

#include "platform/kq/ref.h"
#include "platform/kq/result.h"
#include "platform/os/guid.h"

namespace zv {

// An interface derives from this and names its GUID in `static constexpr Guid kIid`. One that
// extends another interface says so with `using Extended = IOther`. No exception leaves an
// interface's operation.
class IObject {
 public:
  // Stores the interface, with a reference, or null. The all-zero GUID asks for the main interface.
  virtual Result QueryInterface(const Guid& iid, void** out) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  ~IObject() = default;
};

// Calls an operation that hands out a counted interface through `void**`, and keeps it in `out`.
template <class Interface, class Operation>
Result Receive(Ref<Interface>& out, const Operation& operation) {
  out = nullptr;
  void* pointer = nullptr;
  const Result result = operation(&pointer);
  out = Ref<Interface>::Adopt(static_cast<Interface*>(pointer));
  return result;
}

// Null when there is no object or it does not answer.
template <class Interface, class T>
Ref<Interface> Query(const Ref<T>& object) {
  Ref<Interface> found;
  if (object) {
    Receive(found, [&](void** out) { return object->QueryInterface(Interface::kIid, out); });
  }
  return found;
}

// Tells the modules of a process apart.
using ModuleHandle = const void*;

// Whoever wants to know which modules have objects alive.
class IHost : public IObject {
 public:
  virtual Result ObjectCreated(ModuleHandle module) = 0;
  virtual void ObjectReleased(ModuleHandle module) = 0;
};

class IClassFactory : public IObject {
 public:
  static constexpr Guid kIid = "{00000001-0000-0000-0000-000000000000}"_guid;
  virtual Result CreateInstance(const Guid& iid, void** out) = 0;
};

class IHostedClassFactory : public IClassFactory {
 public:
  using Extended = IClassFactory;
  static constexpr Guid kIid = "{AE9A53F3-AF14-4C9D-A26E-77B5D287A9CF}"_guid;
  virtual Result CreateInstanceWithHost(const Guid& iid, void** out, IHost* host) = 0;
};

// The two exports of every module.
using GetFactoryFunction = Result(const Guid& clsid, IClassFactory** out);
using GetObjectCountFunction = std::int32_t();

}  // namespace zv
