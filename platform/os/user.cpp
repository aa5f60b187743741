#include "platform/os/user.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/text.h"

namespace zv::os {

UserId CurrentUser() { return geteuid(); }

std::optional<UserId> InstallationOwner() {
  struct stat root {};
  if (stat(NativePath(Root()).c_str(), &root) != 0) return std::nullopt;
  return root.st_uid;
}

bool OwnsInstallation(UserId user) { return InstallationOwner() == user; }

bool HasFullRights(UserId user) { return user == kSystemUser || OwnsInstallation(user); }

Text SidText(UserId user) { return Concat(u"S-1-22-1-", user); }

bool IsInGuestGroup() {
  group entry{};
  group* guests = nullptr;
  std::array<char, 16384> buffer;
  getgrnam_r("guests", &entry, buffer.data(), buffer.size(), &guests);
  return guests && (getegid() == guests->gr_gid || group_member(guests->gr_gid));
}

}  // namespace zv::os
