#include "src/common/dwm_api_loader.h"

#include "platform/os/machine.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"

namespace zv {

bool DwmApiLoader::Load() {
  library_ = os::Library(AppendPath(os::GetSystemDirectoryPath(), kDwmLibrary));
  if (ResolveExports()) return true;
  trace::Warning("desktop composition is not available");
  return false;
}

bool DwmApiLoader::ResolveExports() {
  DwmSetDxFrameDuration = library_.Find<DwmSetDxFrameDurationFunction>("DwmSetDxFrameDuration");
  DwmIsCompositionEnabled =
      library_.Find<DwmIsCompositionEnabledFunction>("DwmIsCompositionEnabled");
  DwmExtendFrameIntoClientArea =
      library_.Find<DwmExtendFrameIntoClientAreaFunction>("DwmExtendFrameIntoClientArea");
  return DwmSetDxFrameDuration && DwmIsCompositionEnabled && DwmExtendFrameIntoClientArea;
}

}  // namespace zv
