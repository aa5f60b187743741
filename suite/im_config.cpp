// sarvik.dll: finds no messengers, but counts how often it was asked to look.
#include "sdk/suite/im_config.h"

#include "platform/kq/class_factory.h"
#include "suite/common/state.h"

namespace zv::suite {
namespace {

class ImConfig final : public Object<IImConfig> {
 public:
  void DetectClients() override { state_.Set(u"Detections", state_.GetOr(u"Detections", 0u) + 1); }

 private:
  State state_{u"IMConfig"};
};

constexpr ClassEntry kClasses[] = {{kImConfigClass, MakeFactory<ImConfig>}};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
