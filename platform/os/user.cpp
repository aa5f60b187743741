#include "platform/os/user.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "platform/os/files.h"
#include "platform/os/text.h"

namespace zv::os {

UserId CurrentUser() { return geteuid(); }

Text SidText(UserId user) { return Concat(u"S-1-22-1-", user); }

bool IsInGuestGroup() {
  group entry{};
  group* guests = nullptr;
  std::array<char, 16384> buffer;
  getgrnam_r("guests", &entry, buffer.data(), buffer.size(), &guests);
  return guests && (getegid() == guests->gr_gid || group_member(guests->gr_gid));
}

}  // namespace zv::os
