// The widgets' arithmetic on UTC times, in whole seconds. It stays clear of local time, where an
// hour comes twice when daylight saving ends. A time that is not valid, as the zero time, gives
// nothing.
#pragma once

#include "platform/os/clock.h"

namespace zv::DateHelper {

inline std::optional<std::chrono::sys_seconds> ToCalendarSeconds(const SystemTime& utc) {
  constexpr int kFirstCalendarYear = 1900;
  const auto time = ToTimePoint(utc);
  if (!time) return std::nullopt;
  return std::chrono::floor<std::chrono::seconds>(utc.year < kFirstCalendarYear ? TimePoint()
                                                                                : *time);
}

// Negative for a time in the future.
inline std::optional<std::chrono::seconds> SecondsSince(const SystemTime& utc) {
  const auto then = ToCalendarSeconds(utc);
  if (!then) return std::nullopt;
  return std::chrono::floor<std::chrono::seconds>(os::Now()) - *then;
}

inline std::optional<SystemTime> AddSeconds(const SystemTime& utc, std::chrono::seconds seconds) {
  const auto start = ToCalendarSeconds(utc);
  if (!start) return std::nullopt;
  return ToSystemTime(*start + seconds);
}

}  // namespace zv::DateHelper
