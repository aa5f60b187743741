// The message dialog, on the terminal: it prints itself, and reads the choice from standard input.
#pragma once

#include "platform/kq/interface.h"

namespace zv::apps {

Result CreateTerminalDialog(const Guid& iid, void** out);

// Whether this process has shown one.
bool WasDialogShown();

}  // namespace zv::apps
