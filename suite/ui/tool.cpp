// caltro.dll: a tool that is done at once, so it needs no process of its own.
#include "platform/kq/class_factory.h"
#include "sdk/suite/ui_modules.h"
#include "suite/common/announce.h"

namespace zv::suite {
namespace {

class Tool final : public Object<IToolUi> {
 public:
  HRESULT Run(WindowHandle parent, DWORD mode, os::Process& /*process*/) override {
    return Announce(u"Tool: mode ", mode, u", over window ", parent);
  }
};

constexpr ClassEntry kClasses[] = {{kToolClass, MakeFactory<Tool>}};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
