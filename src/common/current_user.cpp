#include "src/common/current_user.h"

#include "platform/kq/system_checks.h"
#include "platform/os/user.h"
#include "sdk/zvDataPr/keys.h"

namespace zv {

Text GetCurrentUserSidString() { return os::SidText(os::CurrentUser()); }

bool IsCurrentUserGuest() { return os::IsInGuestGroup(); }

DWORD GetUserClass() {
  static const DWORD found = UserCheck::IsFirstKind() || UserCheck::IsSecondKind()
                                 ? user_class::FullRights
                                 : user_class::Standard;
  return found;
}

}  // namespace zv
