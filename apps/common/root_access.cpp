#include "apps/common/root_access.h"

#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/text.h"

namespace zv::apps {

// A file has nothing inside it, and a folder that one may not enter shows nothing of it.
std::optional<RootRefusal> CheckRootFolder() {
  const Text root = os::Root();
  os::FileInfo info;
  const HRESULT itself = os::GetFileInfo(root, info);
  const HRESULT inside = Succeeded(itself) ? os::GetFileInfo(AppendPath(root, u"."), info) : itself;
  if (inside == E_ACCESSDENIED) return RootRefusal{"access denied", E_ACCESSDENIED};
  if (Succeeded(itself) && inside == E_PATH_NOT_FOUND) {
    return RootRefusal{"it is not a folder", kNotAFolder};
  }
  return std::nullopt;
}

}  // namespace zv::apps
