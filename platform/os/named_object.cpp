#include "platform/os/named_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/files.h"
#include "platform/os/installation.h"

// A name is two locked files. The guard, which only the holder's user can open, keeps a second
// holder out. The sign, which everyone can read, is made anew each time, so that a reader's lock on
// it cannot keep the rightful holder out.

namespace zv::os {
namespace {

constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

std::string PathOf(TextView name, NamedObject::Scope scope) {
  return NativePath(scope == NamedObject::Scope::kUser ? UserRunPath(name) : SharedRunPath(name));
}

HRESULT OpenLocked(const std::string& path, Descriptor& out) {
  Descriptor file(open(path.c_str(), O_RDWR | O_CREAT | kOpenFlags, 0600));
  if (!file) return ResultFromSystemError(errno);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  if (fcntl(file.get(), F_OFD_SETLK, &lock) != 0) return E_ALREADY_EXISTS;
  out = std::move(file);
  return S_OK;
}

}  // namespace

HRESULT NamedObject::Create(TextView name, Scope scope) {
  Close();
  const std::string path = PathOf(name, scope);
  const std::string sign = path + ".held";
  Descriptor guard;
  if (const HRESULT locked = OpenLocked(path + ".lock", guard); Failed(locked)) return locked;
  unlink(sign.c_str());
  if (const HRESULT locked = OpenLocked(sign, sign_); Failed(locked)) return locked;
  fchmod(sign_.get(), 0644);
  guard_ = std::move(guard);
  return S_OK;
}

void NamedObject::Close() {
  sign_ = {};
  guard_ = {};
}

bool NamedObject::Exists(TextView name, Scope scope) {
  const Descriptor sign(open((PathOf(name, scope) + ".held").c_str(), O_RDONLY | kOpenFlags));
  struct flock lock {};
  lock.l_type = F_RDLCK;
  return sign && fcntl(sign.get(), F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

}  // namespace zv::os
