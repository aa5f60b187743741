// One question to the suite's message centre. Any thread may call.
#pragma once

#include "platform/os/guid.h"

namespace zv {

// True when the message centre has nothing under that view, and also when it cannot be asked.
bool MessageCentreQuery(const Guid& provider, const Guid& view);

}  // namespace zv
