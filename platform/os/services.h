// The system's services. Each is a key of the registry,
// HKLM\SYSTEM\CurrentControlSet\Services\<name>, with its "State" and its "Start" type. Any thread
// may call.
#pragma once

#include <optional>

#include "platform/os/hresult.h"
#include "platform/os/types.h"

namespace zv::os {

enum class ServiceState : DWORD { kStopped = 1, kRunning = 4 };

// Nothing when there is no such service.
std::optional<ServiceState> QueryService(TextView name);

// E_NOT_FOUND when there is no such service, E_ACCESSDENIED when it is disabled.
HRESULT StartService(TextView name);

}  // namespace zv::os
