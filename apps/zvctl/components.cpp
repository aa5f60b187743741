#include "apps/zvctl/components.h"

#include "apps/common/modules.h"
#include "apps/common/widget_settings.h"
#include "apps/zvctl/terminal_dialog.h"
#include "sdk/suite/message_dialog.h"
#include "sdk/suite/ui_modules.h"
#include "sdk/zvDataPr/data_provider.h"

namespace zv::apps {
namespace {

// Each is the class of that GUID in that module.
constexpr std::pair<Guid, TextView> kModuleComponents[] = {
    {kDataProviderClass, kDataProviderModule},
    {kToggleComponent, kToggleModule},
};

}  // namespace

void RegisterComponents() {
  GetComponentRegistry().Register(kMessageDialogClass, CreateTerminalDialog);
  for (const auto& row : kModuleComponents) {
    GetComponentRegistry().Register(row.first, [&row](const Guid& iid, void** out) {
      return GetModuleManager().CreateObject(ModulePath(row.second), row.first, iid, out);
    });
  }
  RegisterWidgetSettings();
}

}  // namespace zv::apps
