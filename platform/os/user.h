// Who a user is. Root and the owner of the installation have full rights.
#pragma once

#include <optional>

#include "platform/os/types.h"

namespace zv::os {

using UserId = std::uint32_t;

inline constexpr UserId kSystemUser = 0;

UserId CurrentUser();

// "S-1-22-1-1000"
Text SidText(UserId user);

// Whether the process is in the group "guests".
bool IsInGuestGroup();

}  // namespace zv::os
