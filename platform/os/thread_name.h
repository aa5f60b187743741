// Names the calling thread for debuggers; the system keeps the first 15 characters. Apart from the
// threads, since the clock names its own thread, and threads wait on the clock.
#pragma once

#include <string_view>

namespace zv::os {

void SetThreadName(std::string_view name);

}  // namespace zv::os
