// wexly.dll: a window of the suite's user interface.
#include "platform/kq/class_factory.h"
#include "sdk/suite/ui_modules.h"
#include "suite/common/announce.h"

namespace zv::suite {
namespace {

class UiModule final : public Object<IUiModule> {
 public:
  HRESULT Run(WindowHandle parent, DWORD mode, DWORD flags) override {
    return Announce(u"UI module: mode ", mode, u", flags ", flags, u", over window ", parent);
  }
};

constexpr ClassEntry kClasses[] = {{kUiModuleClass, MakeFactory<UiModule>}};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
