/*
 * Builds a module's path from a folder and a file name and has the module manager create an object
 * from it; host components come from the component registry instead. Most of the named creators
 * only fill in a module and a class for CreateObjectFromModule, while CreateIpcObject keeps the
 * path it found. GetElementFromHost fetches the host's provider and leaves the read to
 * GetElementWait.
 */
#include "src/common/siblings.h"

#include "platform/kq/error_report.h"
#include "platform/kq/lock_order.h"
#include "platform/kq/paths.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"

namespace zv {

namespace {

Result FindModule(ModuleFolder folder, TextView file_name, Text& path) {
  const auto place =
      folder == ModuleFolder::kShared ? GetSharedModuleDirectory() : ExpandInstallDir();
  // A folder that is too long by itself counts as not found. kBadFormat is for a path that passes
  // kMaxPath only once the file name is joined to it.
  if (!place || place->size() > kMaxPath) return rc::kPathNotFound;
  path = AppendPath(*place, file_name);
  return path.size() > kMaxPath ? rc::kBadFormat : rc::kOk;
}

}  // namespace

Result CreateObjectFromModule(ModuleFolder folder, TextView file_name, const Guid& clsid,
                              const Guid& iid, void** out) {
  return Guarded(rc::kOutOfMemory, [&] {
    Text path;
    if (const Result found = FindModule(folder, file_name, path); Failed(found)) return found;
    return GetModuleManager().CreateObject(path, clsid, iid, out);
  });
}

// A process speaks through the one IPC module that it has loaded, and a module stays loaded, so it
// is looked for only until it has been found: each look reads the registry, and every channel that
// is opened asks for the module's root object.
Result CreateIpcObject(Ref<IIpc>& out) {
  struct Found {
    LeafMutex mutex{"the IPC module's path"};
    Text path;
  };
  // Never deleted, so a call made late in the process's exit still finds the mutex and the path.
  static auto* const found = new Found;
  return Guarded(rc::kOutOfMemory, [&] {
    std::unique_lock lock(found->mutex);
    Text path = found->path;
    // The lock covers only the copy, so neither the lookup nor the module manager runs under it.
    // Two threads may therefore both look the path up, and each then stores what it found.
    lock.unlock();
    const bool known = !path.empty();
    if (!known) {
      if (const Result look = FindModule(ModuleFolder::kShared, kIpcModule, path); Failed(look)) {
        return look;
      }
    }
    const Result created = GetModuleManager().CreateObject(path, kIpcClass, out);
    // Kept only when an object has come from it; after a failure the next call looks again.
    if (!known && Succeeded(created) && out) {
      lock.lock();
      found->path = std::move(path);
    }
    return created;
  });
}

Result CreateGlobalEventObject(Ref<IGlobalEvents>& out) {
  return CreateObjectFromModule(ModuleFolder::kShared, kGlobalEventModule, kGlobalEventsClass, out);
}

Result CreateJobManagerObject(Ref<IJobManager>& out) {
  return CreateObjectFromModule(ModuleFolder::kShared, kJobManagerModule, kJobManagerClass, out);
}

Result CreateDataProviderObject(Ref<IDataProvider>& out) {
  return CreateObjectFromModule(ModuleFolder::kInstallation, kDataProviderModule,
                                kDataProviderClass, out);
}

HRESULT GetElementWait(IDataProvider& provider, DWORD id, Duration timeout, Ref<IElementData>& out,
                       const os::Event* abort) {
  // Cleared first, so that an element from an earlier call cannot pass for this answer in the test
  // at the end.
  out = nullptr;
  const HRESULT read = provider.GetElementsWait(&id, 1, &out, timeout, abort);
  if (Failed(read)) {
    trace::Error("cannot read element {}: {}", id, trace::Code{read});
    return read;
  }
  // Hands on the provider's own success code, which need not be S_OK.
  return out ? read : E_POINTER;
}

HRESULT GetElementFromHost(DWORD id, Duration timeout, Ref<IElementData>& out,
                           const os::Event* abort) {
  const auto provider = GetHostComponent<IDataProvider>(kDataProviderClass);
  return provider ? GetElementWait(*provider, id, timeout, out, abort) : E_FAIL;
}

bool GetHostComponent(const Guid& component, const Guid& iid, void** out) {
  *out = nullptr;
  const Result created = GetComponentRegistry().CreateInstance(component, iid, out);
  if (Failed(created) || !*out) {
    trace::Error("no component {}: {}", component, trace::Code{created});
  }
  // Judged by the pointer and not by the result, since the template in the header adopts the
  // pointer without asking for either.
  return *out != nullptr;
}

}  // namespace zv
