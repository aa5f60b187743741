// Calendar times, as they are stored and sent: sixteen bytes, with no time zone attached.
#pragma once

#include <optional>
#include <span>

#include "platform/os/types.h"

namespace zv {

struct SystemTime {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day_of_week = 0;  // 0 is Sunday.
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;

  friend bool operator==(const SystemTime&, const SystemTime&) = default;
};

// A time to calculate with.
using TimePoint = std::chrono::sys_time<Duration>;

// Nothing when a field is out of range or the year is not 1601 to 30827. Ignores `day_of_week`.
std::optional<TimePoint> ToTimePoint(const SystemTime& time);
SystemTime ToSystemTime(TimePoint time);

Bytes TimeToBytes(const SystemTime& time);
std::optional<SystemTime> TimeFromBytes(std::span<const std::uint8_t> bytes);

// "2026-01-31T08:00:00", with ".250" appended when there are milliseconds.
std::string FormatTime(const SystemTime& time);

namespace os {

// Through the time zone of the process. Nothing for a time that is not valid.
std::optional<SystemTime> UtcToLocal(const SystemTime& utc);
std::optional<SystemTime> LocalToUtc(const SystemTime& local);

}  // namespace os
}  // namespace zv
