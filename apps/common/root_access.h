// Why nobody can be found serving the root when the cause is the root itself, so that the programs
// say so rather than that no host runs.
#pragma once

#include <optional>
#include <string>

#include "platform/os/hresult.h"

namespace zv::apps {

// HRESULT_FROM_WIN32(ERROR_DIRECTORY): the name is no folder's.
inline constexpr HRESULT kNotAFolder = MakeResult(0x8007010B);

struct RootRefusal {
  std::string why;
  HRESULT result;
};

// The root names a file, or the caller may not enter it; nothing when it is a folder that he may
// enter, or there is nothing there.
std::optional<RootRefusal> CheckRootFolder();

// The same for a client, for which a root that does not exist, or whose folder of sockets he may
// not enter, cannot be served either.
std::optional<RootRefusal> CheckServedRoot();

}  // namespace zv::apps
