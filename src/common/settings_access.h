// Reaching the suite's settings store. Any thread may call. For plain reads and writes there is
// zvSettingsHelper.
#pragma once

#include "platform/os/clock.h"
#include "sdk/suite/settings.h"
#include "src/common/module_loader.h"

namespace zv {

// Keeps kqSet.dll loaded. Declare it ahead of the managers and keys that come from it.
using SettingsModule = VerifiedModuleLoader;

bool IsSettingsServiceRunning();

// Looks once a second. A limit of 0 does not wait; `abort` may be null.
bool WaitForSettingsService(Duration limit, const os::Event* abort);

Result LoadSettingsDll(ModuleLoader& loader);

// rc::kServiceNotRunning, without loading anything, when the service does not run.
Result CreateSettingsManager(SettingsModule& module, Ref<ISettingsManager>& out);

// A manager on a settings file of its own, for which the service need not run.
Result OpenSettingsFile(SettingsModule& module, TextView path, Ref<ISettingsManager>& out);

// With `create`, a key that does not exist is made.
Result OpenSettingsKey(ISettingsManager& manager, TextView path, bool create,
                       Ref<ISettingsKey>& out);

}  // namespace zv
