// What the process knows of the user it runs for: the SID text, the guest check and the user
// class. Any thread may call.
#pragma once

#include "platform/os/types.h"

namespace zv {

Text GetCurrentUserSidString();
bool IsCurrentUserGuest();

// 0 or 1, decided once in a process.
DWORD GetUserClass();

}  // namespace zv
