// DWMAPI.DLL: the desktop window manager. A plain library in the system folder, not a module.
#pragma once

#include "platform/os/hresult.h"
#include "platform/os/types.h"

namespace zv {

inline constexpr TextView kDwmLibrary = u"DWMAPI.DLL";

using DwmIsCompositionEnabledFunction = HRESULT(bool* enabled);
using DwmExtendFrameIntoClientAreaFunction = HRESULT(std::uint64_t window, const void* margins);
using DwmSetDxFrameDurationFunction = HRESULT(std::uint64_t window, int refreshes);

}  // namespace zv
