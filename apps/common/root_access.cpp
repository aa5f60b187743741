#include "apps/common/root_access.h"

#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/text.h"

namespace zv::apps {

namespace {

// A file has nothing inside it, and a folder that one may not enter shows nothing of it.
std::optional<RootRefusal> CheckFolder(const Text& folder, const std::string& which) {
  os::FileInfo info;
  const HRESULT itself = os::GetFileInfo(folder, info);
  const HRESULT inside =
      Succeeded(itself) ? os::GetFileInfo(AppendPath(folder, u"."), info) : itself;
  if (inside == E_ACCESSDENIED) return RootRefusal{which + "access denied", E_ACCESSDENIED};
  if (Succeeded(itself) && inside == E_PATH_NOT_FOUND) {
    return RootRefusal{which + "it is not a folder", kNotAFolder};
  }
  return std::nullopt;
}

}  // namespace

std::optional<RootRefusal> CheckRootFolder() { return CheckFolder(os::Root(), ""); }

std::optional<RootRefusal> CheckServedRoot() {
  if (auto refused = CheckRootFolder()) return refused;
  os::FileInfo info;
  if (const HRESULT found = os::GetFileInfo(os::Root(), info);
      found == E_FILE_NOT_FOUND || found == E_PATH_NOT_FOUND) {
    return RootRefusal{"it does not exist", E_PATH_NOT_FOUND};
  }
  const Text run = os::SharedRunFolder();
  return CheckFolder(run, os::NativePath(run) + ": ");
}

}  // namespace zv::apps
