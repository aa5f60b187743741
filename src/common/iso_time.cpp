#include "src/common/iso_time.h"

#include <fmt/format.h>

#include <cstdio>

#include "platform/os/text.h"

namespace zv {

bool ParseIsoTime(TextView text, SystemTime& out) {
  return std::sscanf(ToUtf8(text).c_str(), "%hu-%hu-%huT%hu:%hu:%hu.%hu", &out.year, &out.month,
                     &out.day, &out.hour, &out.minute, &out.second, &out.milliseconds) > 0;
}

Text FormatIsoTime(const SystemTime& time) {
  return FromUtf8(fmt::format("{}-{}-{}T{}:{}:{}.{}", time.year, time.month, time.day, time.hour,
                              time.minute, time.second, time.milliseconds));
}

}  // namespace zv
