// kqGEvt.dll: events between the processes of the suite, through a hub in the service host.
#include "platform/kq/class_factory.h"
#include "suite/global_events/events.h"

namespace zv::suite {
namespace {

constexpr ClassEntry kClasses[] = {
    {kGlobalEventsClass, MakeClientFactory},
    {kGlobalEventHubClass, MakeHubFactory},
};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
