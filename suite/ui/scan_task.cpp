// ostrak.dll: the window in which the user sets up a scan.
#include "platform/kq/class_factory.h"
#include "sdk/suite/ui_modules.h"
#include "suite/common/announce.h"

namespace zv::suite {
namespace {

class ScanTask final : public Object<IScanTask> {
 public:
  HRESULT Run(WindowHandle parent, const PropertyBag* arguments) override {
    return Announce(u"Scan task: arguments ", arguments ? arguments->size() : 0, u", over window ",
                    parent);
  }
};

constexpr ClassEntry kClasses[] = {{kScanTaskClass, MakeFactory<ScanTask>}};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
