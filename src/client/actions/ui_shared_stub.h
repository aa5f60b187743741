// Asks the session's main user interface to show a panel. Any thread may call; it blocks for up to
// 130 seconds, since that program may still be starting.
#pragma once

#include "platform/kq/property_bag.h"
#include "platform/os/desktop.h"
#include "platform/os/hresult.h"
#include "sdk/suite/ui_requests.h"

namespace zv {

// `request` may be null. A mode or parent that it holds already stays.
HRESULT ShowPanel(WindowHandle parent, DWORD mode, PropertyBag* request, const Guid& panel);

inline HRESULT ShowPanelForWindow(WindowHandle parent, DWORD mode, const Guid& panel) {
  return ShowPanel(parent, mode, nullptr, panel);
}

inline HRESULT ShowPanelWithArgs(PropertyBag& request, const Guid& panel) {
  return ShowPanel(kNoWindow, ui::kDefaultPanelMode, &request, panel);
}

// The panel that is the main window itself: the registered one, or else ui::kMainPanel.
Guid GetMainUIGuid();

}  // namespace zv
