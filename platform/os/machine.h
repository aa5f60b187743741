// Facts about the machine that the suite believes it runs on. Those that Linux has no answer to are
// values of the registry key below.
#pragma once

#include "platform/os/types.h"

namespace zv::os {

// Under HKEY_LOCAL_MACHINE.
inline constexpr TextView kMachineKey = u"SOFTWARE\\Zovalis\\Machine";

bool IsSafeMode();     // "SafeMode"; 0 where it is missing.
DWORD OsGeneration();  // "OsGeneration"; 1 where it is missing.
DWORD OsKind();        // "OsKind"; 0 where it is missing.

// The folder of the system's own libraries.
Text GetSystemDirectoryPath();

// The language tags to look for, the best first: {"de-CH", "de"}.
std::vector<Text> UiLanguages();

}  // namespace zv::os
