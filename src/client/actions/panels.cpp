// The actions that open a panel of the main user interface.
#include "src/client/actions/ui_shared_stub.h"
#include "src/client/element_base.h"

namespace zv {

HRESULT ElementBase::ShowMainUi(const ActionCall& /*call*/) {
  return Guarded(E_OUTOFMEMORY, [] {
    PropertyBag request{{ui::panel_key::FromElement, 1u}};
    return ShowPanelWithArgs(request, GetMainUIGuid());
  });
}

HRESULT ElementBase::ShowSharedPanel(const ActionCall& call, const Guid& panel, DWORD mode) {
  return ShowPanelForWindow(call.GetParentWindow(), mode, panel);
}

HRESULT ElementBase::ShowExtraPanel(const ActionCall& /*call*/) {
  return ShowPanelForWindow(kNoWindow, ui::kDefaultPanelMode, ui::kExtraPanel);
}

}  // namespace zv
