// Lets the registry turn the trace on, as the boot-time logger would. Apart from the trace itself,
// since the registry traces too.
#pragma once

#include "platform/os/guid.h"

namespace zv::trace {

// Turns the trace on when the boot-time logger values of the registry name this provider, unless it
// is on already.
void RegisterProvider(const Guid& control);

}  // namespace zv::trace
