// DWMAPI.DLL: composition is on unless the machine's "DesktopComposition" is 0. It has no windows.
#include "sdk/suite/desktop_composition.h"

#include "platform/kq/class_factory.h"
#include "platform/os/machine.h"
#include "platform/os/registry.h"

namespace zv {

ZV_EXPORT HRESULT DwmIsCompositionEnabled(bool* enabled) {
  if (!enabled) return E_POINTER;
  return Guarded(E_OUTOFMEMORY, [&] {
    const os::RegKey machine(os::Hive::kLocalMachine, os::kMachineKey);
    *enabled = machine.GetDword(u"DesktopComposition") != 0u;
    return S_OK;
  });
}

ZV_EXPORT HRESULT DwmExtendFrameIntoClientArea(std::uint64_t, const void*) { return E_HANDLE; }

ZV_EXPORT HRESULT DwmSetDxFrameDuration(std::uint64_t, int) { return E_HANDLE; }

}  // namespace zv
