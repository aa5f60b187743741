// VOLKARA.DLL: the class through which Microsoft Office has its documents scanned. This module only
// registers it.
#pragma once

#include "platform/os/guid.h"

namespace zv {

inline constexpr TextView kOfficePluginFile = u"VOLKARA.DLL";
inline constexpr Guid kOfficePluginClass = "{DE1F7EEF-1851-11D3-939E-0004AC1ABE1F}"_guid;
inline constexpr Guid kOfficePluginTypeLibrary = "{DE1F7EE0-1851-11D3-939E-0004AC1ABE1F}"_guid;

}  // namespace zv
