// The backup feature's own settings file, for which the settings service need not run. Any thread
// may call.
#pragma once

#include "platform/os/hresult.h"
#include "platform/os/types.h"

namespace zv {

// S_FALSE when the file lacks the value, E_FAIL when it cannot be opened. Both leave `value` alone.
HRESULT GetBackupConfigHealth(DWORD& value);

}  // namespace zv
