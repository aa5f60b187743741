#include "src/common/backup_tuning.h"

#include "platform/kq/error_report.h"
#include "platform/kq/paths.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"
#include "sdk/suite/foreign_elements.h"
#include "src/common/settings_access.h"

namespace zv {

HRESULT GetBackupConfigHealth(DWORD& value) {
  return Guarded(E_FAIL, [&] {
    const auto folder = ExpandPathToken(foreign::kBackupTuningFolder);
    if (!folder) return E_FAIL;
    SettingsModule module;
    Ref<ISettingsManager> file;
    const Text path = AppendPath(*folder, foreign::kBackupTuningFile);
    if (Failed(OpenSettingsFile(module, path, file))) return E_FAIL;

    Ref<ISettingsKey> key;
    Result read = file->OpenKey(foreign::kBackupTuningKey, key);
    if (Succeeded(read)) read = key->GetDword(foreign::kBackupConfigHealth, value);
    if (Succeeded(read)) return S_OK;
    trace::Warning("{} has no {}: {}", path, foreign::kBackupConfigHealth, trace::Code{read});
    return S_FALSE;
  });
}

}  // namespace zv
