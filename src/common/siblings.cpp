#include "src/common/siblings.h"

#include "platform/kq/error_report.h"
#include "platform/kq/paths.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"

namespace zv {

Result CreateObjectFromModule(ModuleFolder folder, TextView file_name, const Guid& clsid,
                              const Guid& iid, void** out) {
  return Guarded(rc::kOutOfMemory, [&] {
    const auto place =
        folder == ModuleFolder::kShared ? GetSharedModuleDirectory() : ExpandInstallDir();
    if (!place || place->size() > kMaxPath) return rc::kPathNotFound;
    const Text path = AppendPath(*place, file_name);
    if (path.size() > kMaxPath) return rc::kBadFormat;
    return GetModuleManager().CreateObject(path, clsid, iid, out);
  });
}

Result CreateIpcObject(Ref<IIpc>& out) {
  return CreateObjectFromModule(ModuleFolder::kShared, kIpcModule, kIpcClass, out);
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
  out = nullptr;
  const HRESULT read = provider.GetElementsWait(&id, 1, &out, timeout, abort);
  if (Failed(read)) {
    trace::Error("cannot read element {}: {}", id, trace::Code{read});
    return read;
  }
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
  return *out != nullptr;
}

}  // namespace zv
