// A time as the suite writes it into bags and files. It keeps no state; any thread may call.
#pragma once

#include "platform/os/system_time.h"

namespace zv {

// "2009-3-5T7:8:9.10". Parsing fills the fields it finds, and is true when it found any.
bool ParseIsoTime(TextView text, SystemTime& out);
Text FormatIsoTime(const SystemTime& time);

}  // namespace zv
