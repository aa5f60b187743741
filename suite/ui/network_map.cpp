// plivane.dll: the map of the home network.
#include "platform/kq/class_factory.h"
#include "sdk/suite/ui_modules.h"
#include "suite/common/announce.h"

namespace zv::suite {
namespace {

class NetworkMap final : public Object<INetworkMap> {
 public:
  HRESULT Show(TextView subject) override { return Announce(u"Network map: \"", subject, u"\""); }
};

constexpr ClassEntry kClasses[] = {{kNetworkMapClass, MakeFactory<NetworkMap>}};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
