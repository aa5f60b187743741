// The settings of the online widgets: a component that the host program registers.
#pragma once

#include "platform/os/text.h"
#include "sdk/suite/settings.h"

namespace zv {

inline constexpr Guid kWidgetSettingsComponent = "{39AC6042-D137-4AA1-90BC-DC8AF1AEF700}"_guid;

class IWidgetSettings : public IObject {
 public:
  static constexpr Guid kIid = "{601603C2-E857-4A3E-93E3-5601A280284A}"_guid;

  // Opens a key below the place where the host keeps them; results are those of the settings store.
  virtual Result OpenKey(TextView path, Ref<ISettingsKey>& out) = 0;
};

inline Text WidgetSettingsPath(DWORD widget_id) { return Concat(u"QorWidgets\\", widget_id); }

}  // namespace zv
