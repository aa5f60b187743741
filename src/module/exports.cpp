// zvDataPr.dll: its classes and its two exports.
#include "platform/kq/lock_order.h"
#include "platform/os/trace_provider.h"
#include "sdk/zvDataPr/job_classes.h"
#include "sdk/zvDataPr/service_plugin.h"
#include "src/client/data_provider.h"
#include "src/client/ipc_connection.h"
#include "src/client/jobs/refresh_job.h"
#include "src/client/jobs/service_notify_job.h"
#include "src/client/jobs/set_element_value_action.h"
#include "src/client/snooze.h"
#include "src/common/mui_resource_loader.h"
#include "src/common/singleton.h"
#include "src/module/service_plugin.h"
#include "src/sources/agg_windows_update.h"
#include "src/sources/health_grace_reset.h"
#include "src/widgets/make_widget.h"

namespace zv {
namespace {

constexpr Guid kTraceProvider = "{DE9D37C1-427D-4A3A-BCD1-E26B26976366}"_guid;

// All that loading the module does.
[[maybe_unused]] const bool kTraceRegistered =
    Guarded([] { trace::RegisterProvider(kTraceProvider); });
[[maybe_unused]] const bool kWindowsKnown = Guarded([] { AggWindowsUpdate::IsNewerWindows(); });

Ref<ElementBase> MakeClientElement(DWORD id, PropertyBag data, PathTokens& tokens) {
  if (Ref<ElementBase> widget = MakeWidget(id, data, tokens)) return widget;
  return MakeRef<ElementBase>(std::move(data));
}

Ref<ClientElementCache> GetClientElementCacheSingleton(IHost* host) {
  return Singleton<ClientElementCache, LockRank::kCacheSlot>::Get(host, &MakeClientElement);
}

constexpr ClassEntry kClasses[] = {
    {kDataProviderClass, MakeFactory<DataProvider<GetClientElementCacheSingleton>>},
    {kClientElementCacheClass, MakeSingletonFactory<GetClientElementCacheSingleton>},
    {kIpcConnectionClass, MakeSingletonFactory<GetIpcConnectionSingleton>},
    {kElementDataClass, MakeFactory<ElementData>},
    {kServicePluginClass, MakeFactory<ServicePlugin>},
    {kSnoozeClass, MakeFactory<Snooze>},
    {kSetElementValueActionClass, MakeFactory<SetElementValueAction>},
    {kServiceNotifyJobClass, MakeFactory<ServiceNotifyJob>},
    {kHealthGraceResetClass, MakeFactory<HealthGraceReset>},
    {kRefreshJobClass, MakeFactory<RefreshJob>},
};

}  // namespace

ZV_EXPORT_RESULT GetFactory(const Guid& clsid, IClassFactory** out) {
  if (!out) return rc::kInvalidArgument;
  [[maybe_unused]] static const ResourceFile* const resources = kqMUIResourceLoader::Get();
  return FindFactory(kClasses, clsid, out);
}

ZV_EXPORT std::int32_t GetObjectCount() { return this_module::live_objects; }

}  // namespace zv
