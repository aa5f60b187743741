// The desktop window manager's functions, loaded at run time. It belongs to one thread.
#pragma once

#include "platform/os/library.h"
#include "sdk/suite/desktop_composition.h"

namespace zv {

class DwmApiLoader {
 public:
  // True only when the library has all three functions. Call none of them otherwise.
  bool Load();

  DwmIsCompositionEnabledFunction* DwmIsCompositionEnabled = nullptr;
  DwmExtendFrameIntoClientAreaFunction* DwmExtendFrameIntoClientArea = nullptr;
  DwmSetDxFrameDurationFunction* DwmSetDxFrameDuration = nullptr;

 private:
  bool ResolveExports();

  os::Library library_;
};

}  // namespace zv
