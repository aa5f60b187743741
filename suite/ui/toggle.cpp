// uiToggle.dll: the component that switches a feature with a window of its own.
#include "platform/kq/class_factory.h"
#include "sdk/suite/ui_modules.h"
#include "suite/common/announce.h"

namespace zv::suite {
namespace {

class FeatureToggle final : public Object<IToggle> {
 public:
  HRESULT Toggle(WindowHandle parent, bool on, DWORD /*flags*/) override {
    return Announce(u"Toggle: ", on ? u"on" : u"off", u", over window ", parent);
  }
};

constexpr ClassEntry kClasses[] = {{kToggleComponent, MakeFactory<FeatureToggle>}};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
