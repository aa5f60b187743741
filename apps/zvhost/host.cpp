#include "apps/zvhost/host.h"

#include <cstdio>

#include "apps/common/host_lock.h"
#include "apps/common/modules.h"
#include "apps/zvhost/root_setup.h"
#include "platform/kq/object.h"
#include "platform/os/files.h"
#include "platform/os/registry.h"
#include "sdk/suite/boot_time.h"
#include "sdk/suite/firewall.h"
#include "sdk/suite/global_events.h"
#include "sdk/suite/intrusion_prevention.h"
#include "sdk/suite/job_manager.h"
#include "sdk/suite/online_account.h"
#include "sdk/suite/settings.h"
#include "sdk/suite/statistics.h"
#include "sdk/zvDataPr/data_provider.h"

namespace zv::apps {
namespace {

struct ServiceRow {
  const char* name;
  TextView module;
  Guid clsid;
};

// In the order in which they start.
constexpr ServiceRow kSuiteServices[] = {
    {"the settings service", kSettingsModule, kSettingsServiceClass},
    {"the global-event hub", kGlobalEventModule, kGlobalEventHubClass},
    {"the firewall service", firewall::kServiceModule, firewall::kServiceClass},
    {"boot-time protection", boot_time::kServiceModule, boot_time::kServiceClass},
    {"intrusion prevention", ids::kServiceModule, ids::kServiceClass},
    {"the account component", kOnlineAccountModule, kOnlineAccountServiceClass},
    {"the statistics service", statistics::kModule, statistics::kServiceClass},
};

// Runs the plug-in as one more service, and is the host that the plug-in sees.
class PluginService final : public Object<IService, IServiceHost, IServiceConfiguration> {
 public:
  explicit PluginService(Host::Mode mode) : mode_(mode) {}

  HRESULT Start() override { return plugin_->Start(this); }
  void Stop() override { plugin_->Stop(); }

  HRESULT GetConfiguration(Ref<IServiceConfiguration>& out) override {
    if (mode_ == Host::Mode::kLight) return S_FALSE;
    out = this;
    return S_OK;
  }

  Text GetDescription() override { return os::Root(); }

 private:
  const Host::Mode mode_;
  const Ref<IServicePlugin> plugin_ =
      CreateObject<IServicePlugin>(kDataProviderModule, kServicePluginClass);
};

}  // namespace

void Host::StartSuite() {
  CreateRootFolders();
  const std::string cannot_serve = "cannot serve " + os::NativePath(os::Root());
  const HRESULT locked = root_lock_.Create(kHostLock, kHostLockScope);
  if (locked == E_ALREADY_EXISTS) throw Failure(cannot_serve, "another host serves it", locked);
  Check(locked, cannot_serve);

  SetUpRoot();
  set_up_ = true;
  // Without it a standard user could read a copy that a writer left behind until someone here
  // watched the registry; the host still serves.
  if (const HRESULT kept = os::RegistryCopyKeeper::Start(copy_keeper_); Failed(kept)) {
    std::fprintf(stderr, "zvhost: cannot keep the registry's copy current: %s\n",
                 Describe(kept).c_str());
  }
  for (const ServiceRow& row : kSuiteServices) {
    Run(CreateObject<IService>(row.module, row.clsid), row.name);
  }
}

void Host::StartPlugin(Mode mode) {
  Run(MakeRef<PluginService>(mode), "the plug-in");
  if (mode == Mode::kLight) return;
  StartScheduler();
  // The plug-in stops first all the same, since that frees a job which waits for an element.
  std::iter_swap(running_.rbegin(), running_.rbegin() + 1);
}

void Host::StartScheduler() {
  Run(CreateObject<IService>(kJobManagerModule, kJobSchedulerClass), "the job scheduler");
}

void Host::Run(Ref<IService> service, const std::string& name) {
  running_.push_back(std::move(service));  // Stop is due also when Start fails.
  Check(running_.back()->Start(), "cannot start " + name);
}

void Host::Stop() {
  for (; !running_.empty(); running_.pop_back()) running_.back()->Stop();
  copy_keeper_.reset();
  // A log left behind is read again at the next start, where damage in it would cost commits.
  if (const HRESULT written = std::exchange(set_up_, false) ? os::WriteBackRegistry() : S_OK;
      Failed(written)) {
    std::fprintf(stderr, "zvhost: cannot write the registry's log back: %s\n",
                 Describe(written).c_str());
  }
  root_lock_.Close();
}

std::int32_t CountModuleObjects() {
  Module module;
  module.Load(ModulePath(kDataProviderModule));
  return module.ObjectCount();
}

}  // namespace zv::apps
