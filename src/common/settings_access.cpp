/*
 * Leads to the settings store: it tells from a named object whether the service runs, loads the
 * settings module, and creates a manager from it, either for the service's store or for a single
 * file. Keys are then opened through that manager.
 */
#include "src/common/settings_access.h"

#include "platform/os/named_object.h"
#include "platform/os/trace.h"
#include "src/common/polling.h"

namespace zv {

bool IsSettingsServiceRunning() {
  return os::NamedObject::Exists(kSettingsRunningName, os::NamedObject::Scope::kInstallation);
}

bool WaitForSettingsService(Duration limit, const os::Event* abort) {
  if (IsSettingsServiceRunning()) return true;
  // Without the test for 0, Poll would still wait one step. A limit of 2500 ms looks after about
  // 1, 2 and 3 seconds, so the wait can outlast the limit.
  return limit != 0ms && Poll(1000ms, limit, abort, IsSettingsServiceRunning) == Polled::kDone;
}

Result LoadSettingsDll(ModuleLoader& loader) { return LoadSharedModule(loader, kSettingsModule); }

Result CreateSettingsManager(SettingsModule& module, Ref<ISettingsManager>& out) {
  if (!IsSettingsServiceRunning()) {
    trace::Error("the settings service does not run");
    return rc::kServiceNotRunning;
  }
  const Result loaded = LoadSettingsDll(module);
  return Failed(loaded) ? loaded : module.CreateObject(kSettingsManagerClass, out);
}

Result OpenSettingsFile(SettingsModule& module, TextView path, Ref<ISettingsManager>& out) {
  Result result = LoadSettingsDll(module);
  if (Succeeded(result)) result = module.CreateObject(kSettingsFileManagerClass, out);
  if (Succeeded(result)) result = out->OpenFile(path);
  // Each step runs only if the one before succeeded, so this one trace covers loading, creating
  // and opening.
  if (Failed(result)) trace::Error("cannot open settings file {}: {}", path, trace::Code{result});
  return result;
}

Result OpenSettingsKey(ISettingsManager& manager, TextView path, bool create,
                       Ref<ISettingsKey>& out) {
  const Result opened = manager.OpenKey(path, out);
  // Only kNotFound leads to a new key; any other failure goes back to the caller as it is.
  return opened == rc::kNotFound && create ? manager.CreateKey(path, out) : opened;
}

}  // namespace zv
