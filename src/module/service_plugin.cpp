#include "src/module/service_plugin.h"

#include "platform/kq/error_event.h"
#include "platform/kq/result.h"
#include "platform/kq/system_checks.h"
#include "platform/os/trace.h"
#include "sdk/zvDataPr/element_ids.h"
#include "src/common/dwm_api_loader.h"
#include "src/common/siblings.h"
#include "src/common/zv_settings_helper.h"
#include "src/elements/gamer_mode.h"
#include "src/module/element_factory.h"

namespace zv {
namespace {

using Scope = os::NamedObject::Scope;
using Missing = zvSettingsHelper::Missing;

constexpr TextView kFullModeName = u"ZVDATAPR_{FF9AC67A-E394-46ae-B150-B3365343F166}";
constexpr TextView kLightModeName = u"ZVDATAPR_{E8EFD4CD-DE52-4444-9511-EFF3B158724B}";
constexpr DWORD kLightModeAsSystem = 1;
constexpr Duration kStartupWait = 30000ms;

// False when the desktop could not be asked, so that the next start tries again.
bool StoreComposition() {
  DwmApiLoader desktop;
  bool enabled = false;
  if (!desktop.Load() || Failed(desktop.DwmIsCompositionEnabled(&enabled))) return false;
  zvSettingsHelper settings;
  settings.OpenKey(zvSettingsHelper::kNoWait, u"TPC\\Settings\\Elements", Missing::kFail);
  settings.SetDword(u"MainUITransparency", enabled, /*no_commit=*/true);
  return true;
}

}  // namespace

HRESULT ServicePlugin::Start(IServiceHost* host) {
  return Guarded(E_OUTOFMEMORY, [&] {
    Ref<IServiceConfiguration> configuration;
    if (!host || host->GetConfiguration(configuration) != S_OK || !configuration) {
      return StartLightMode();
    }
    trace::Info("starting for {}", configuration->GetDescription());
    return StartFullMode();
  });
}

HRESULT ServicePlugin::StartFullMode() {
  if (const HRESULT named = name_.Create(kFullModeName, Scope::kInstallation); Failed(named)) {
    trace::Error("cannot create {}: {}", kFullModeName, trace::Code{named});
    return E_FAIL;
  }
  server_ = MakeRef<ServerComm>(CreateElements);
  if (Failed(server_->Initialize())) return E_FAIL;
  ZV_RETURN_IF_FAILED(server_->Connect());
  startup_server_ = server_;

  // The elements are served by now, which is success whatever else fails for lack of memory.
  if (!Guarded([&] { im_detection_ = MakeRef<IMClientDetection>(); })) return S_OK;
  im_detection_->Evaluate();
  return StartThread(&ServicePlugin::ReadStartupElements);
}

HRESULT ServicePlugin::StartLightMode() {
  if (const HRESULT named = name_.Create(kLightModeName, Scope::kUser); Failed(named)) {
    trace::Error("cannot create {}: {}", kLightModeName, trace::Code{named});
    return E_FAIL;
  }
  if (UserCheck::IsSecondKind()) {
    RaiseErrorEvent({.sub_code = kLightModeAsSystem, .flags = ErrorFlags::kUrgent});
  }
  return StartThread(&ServicePlugin::SetUpUITransparency);
}

HRESULT ServicePlugin::StartThread(void (ServicePlugin::*work)(const os::Event&)) {
  const auto run = [this, work](const os::Event& stop) {
    if (!stop.IsSet()) Guarded([&] { (this->*work)(stop); });
  };
  return thread_.Start("zvDataPr_Plugin", run) ? S_OK : E_FAIL;
}

// Reading the scan-grace watcher starts it, so that it runs before any user interface asks. Once
// the elements are served, what gamer mode left switched off comes back.
void ServicePlugin::ReadStartupElements(const os::Event& stop) {
  if (Failed(CreateDataProviderObject(startup_provider_))) return;
  Ref<IElementData> watcher;
  GetElementWait(*startup_provider_, id::ScanGraceWatcher, kStartupWait, watcher, &stop);
  if (stop.IsSet()) return;
  if (const HRESULT restored = RestoreGamerModeAtStart(*startup_server_); restored != S_OK) {
    trace::Error("gamer mode is not undone yet: {}", trace::Code{restored});
  }
}

void ServicePlugin::SetUpUITransparency(const os::Event& stop) {
  if (!IsOsVersionAtLeast(1)) return;
  zvSettingsHelper config;
  if (Failed(config.OpenKey(kStartupWait, u"Dynamic\\Zovalis\\Settings\\Config", Missing::kFail,
                            &stop))) {
    return;
  }
  constexpr TextView kDone = u"UITransparency";
  DWORD done = 0;
  config.GetDword(kDone, done);
  if (done == 0) config.SetDword(kDone, StoreComposition());
}

HRESULT ServicePlugin::Stop() {
  trace::Info("stopping");
  if (server_) std::exchange(server_, nullptr)->Shutdown();
  if (im_detection_) std::exchange(im_detection_, nullptr)->Stop();
  thread_.Stop();
  startup_provider_ = nullptr;
  startup_server_ = nullptr;
  return S_OK;
}

HRESULT ServicePlugin::Reconfigure() {
  trace::Info("nothing to reconfigure");
  return S_OK;
}

}  // namespace zv
