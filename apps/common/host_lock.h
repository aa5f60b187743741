// The lock by which a host holds its root. It keeps a second host out, and tells a client whether a
// host serves the root. Only users with full rights can make it. Any thread may call.
#pragma once

#include "platform/os/named_object.h"

namespace zv::apps {

inline constexpr TextView kHostLock = u"zvhost";
inline constexpr os::NamedObject::Scope kHostLockScope = os::NamedObject::Scope::kInstallation;

inline bool HostIsRunning() { return os::NamedObject::Exists(kHostLock, kHostLockScope); }

}  // namespace zv::apps
