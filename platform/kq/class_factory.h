// How a module hands out its classes. Its main file is a table and one line:
//
//   constexpr ClassEntry kClasses[] = {{kEngineClass, MakeFactory<Engine>}};
//   ZV_EXPORT_CLASSES(kClasses)
#pragma once

#include <memory>
#include <span>

#include "platform/kq/error_report.h"
#include "platform/kq/object.h"

#pragma GCC visibility push(hidden)

namespace zv {

template <class T>
class ClassFactory final : public Object<IHostedClassFactory> {
 public:
  Result CreateInstance(const Guid& iid, void** out) override {
    return CreateInstanceWithHost(iid, out, nullptr);
  }

  Result CreateInstanceWithHost(const Guid& iid, void** out, IHost* host) override {
    if (!out) return rc::kInvalidArgument;
    *out = nullptr;
    return Guarded(rc::kOutOfMemory, [&] {
      std::unique_ptr<ObjectBase> object = std::make_unique<T>();
      void* pointer = nullptr;
      Result result = object->QueryInterface(iid, &pointer);
      if (Succeeded(result)) result = object->Initialize();
      if (Failed(result)) return result;
      object.release()->SetHost(host);
      *out = pointer;
      return result;
    });
  }
};

template <class T>
Ref<IClassFactory> MakeFactory() {
  return MakeRef<ClassFactory<T>>();
}

struct ClassEntry {
  Guid clsid;
  Ref<IClassFactory> (*make_factory)();
};

inline Result FindFactory(std::span<const ClassEntry> classes, const Guid& clsid,
                          IClassFactory** out) {
  if (!out) return rc::kInvalidArgument;
  for (const ClassEntry& entry : classes) {
    if (entry.clsid != clsid) continue;
    return Guarded(rc::kOutOfMemory, [&] {
      *out = entry.make_factory().Detach();
      return rc::kOk;
    });
  }
  return rc::kInvalidArgument;
}

}  // namespace zv

#pragma GCC visibility pop

#define ZV_EXPORT extern "C" [[gnu::visibility("default")]]

// An entry that gives a Result, which its callers reach through the module's symbol table with its
// C++ type. Called as C it is one 32-bit number, as result.h asserts, which clang does not know.
#ifdef __clang__
#define ZV_EXPORT_RESULT \
  _Pragma("clang diagnostic ignored \"-Wreturn-type-c-linkage\"") ZV_EXPORT ::zv::Result
#else
#define ZV_EXPORT_RESULT ZV_EXPORT ::zv::Result
#endif

#define ZV_EXPORT_CLASSES(classes)                                                  \
  ZV_EXPORT_RESULT GetFactory(const ::zv::Guid& clsid, ::zv::IClassFactory** out) { \
    return ::zv::FindFactory(classes, clsid, out);                                  \
  }                                                                                 \
  ZV_EXPORT std::int32_t GetObjectCount() { return ::zv::this_module::live_objects; }
