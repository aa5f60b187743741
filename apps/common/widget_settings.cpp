#include "apps/common/widget_settings.h"

#include "apps/common/modules.h"
#include "platform/kq/error_report.h"
#include "platform/kq/object.h"
#include "sdk/suite/widget_settings.h"

namespace zv::apps {
namespace {

class WidgetSettings final : public Object<IWidgetSettings> {
 public:
  Result OpenKey(TextView path, Ref<ISettingsKey>& out) override {
    return Guarded(rc::kOutOfMemory, [&] {
      Ref<ISettingsManager> store;
      const Result created = GetModuleManager().CreateObject(ModulePath(kSettingsModule),
                                                             kSettingsManagerClass, store);
      return Failed(created) ? created : store->OpenKey(AppendPath(u"Suite", path), out);
    });
  }
};

}  // namespace

void RegisterWidgetSettings() {
  GetComponentRegistry().Register(kWidgetSettingsComponent, HandOut(MakeRef<WidgetSettings>()));
}

}  // namespace zv::apps
