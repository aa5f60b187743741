// The common library's tests of the user and of the operating system.
#pragma once

#include "platform/os/installation.h"
#include "platform/os/machine.h"
#include "platform/os/user.h"

namespace zv {

struct UserCheck {
  static bool IsFirstKind() { return os::OwnsInstallation(os::CurrentUser()); }
  static bool IsSecondKind() { return os::CurrentUser() == os::kSystemUser; }
};

inline bool IsOsVersionAtLeast(DWORD generation) { return os::OsGeneration() >= generation; }
inline bool IsOsKind(DWORD kind) { return os::OsKind() == kind; }

}  // namespace zv
