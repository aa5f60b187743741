// Objects of the suite's modules, through the module manager, and components of the host program.
// Any thread may call.
#pragma once

#include "platform/kq/module_manager.h"
#include "sdk/suite/global_events.h"
#include "sdk/suite/ipc.h"
#include "sdk/suite/job_manager.h"
#include "sdk/zvDataPr/data_provider.h"

namespace zv {

enum class ModuleFolder { kInstallation, kShared };

// rc::kPathNotFound without the folder or the file, rc::kBadFormat when the path is too long.
Result CreateObjectFromModule(ModuleFolder folder, TextView file_name, const Guid& clsid,
                              const Guid& iid, void** out);

template <class Interface>
Result CreateObjectFromModule(ModuleFolder folder, TextView file_name, const Guid& clsid,
                              Ref<Interface>& out) {
  return Receive(out, [&](void** raw) {
    return CreateObjectFromModule(folder, file_name, clsid, Interface::kIid, raw);
  });
}

Result CreateIpcObject(Ref<IIpc>& out);
Result CreateGlobalEventObject(Ref<IGlobalEvents>& out);
Result CreateJobManagerObject(Ref<IJobManager>& out);

// This module's own data provider, made from the module file as any other client makes it.
Result CreateDataProviderObject(Ref<IDataProvider>& out);

// E_POINTER when the read succeeds without the element.
HRESULT GetElementWait(IDataProvider& provider, DWORD id, Duration timeout, Ref<IElementData>& out,
                       const os::Event* abort = nullptr);

// The same through the data provider that the host has registered; E_FAIL without one.
HRESULT GetElementFromHost(DWORD id, Duration timeout, Ref<IElementData>& out,
                           const os::Event* abort = nullptr);

bool GetHostComponent(const Guid& component, const Guid& iid, void** out);

// Null when the host has no such component.
template <class Interface>
Ref<Interface> GetHostComponent(const Guid& component) {
  void* pointer = nullptr;
  GetHostComponent(component, Interface::kIid, &pointer);
  return Ref<Interface>::Adopt(static_cast<Interface*>(pointer));
}

}  // namespace zv
