#include "platform/os/system_time.h"

#include <fmt/format.h>

#include <cstring>
#include <ctime>

namespace zv {
namespace {

namespace chrono = std::chrono;

constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;

static_assert(sizeof(SystemTime) == 16);

std::time_t ToSeconds(TimePoint time) {
  return chrono::floor<chrono::seconds>(time).time_since_epoch().count();
}

}  // namespace

std::optional<TimePoint> ToTimePoint(const SystemTime& time) {
  if (time.year < kFirstYear || time.year > kLastYear || time.month > 12 || time.day > 31 ||
      time.hour > 23 || time.minute > 59 || time.second > 59 || time.milliseconds > 999) {
    return std::nullopt;
  }
  const auto date = chrono::year(time.year) / time.month / time.day;
  if (!date.ok()) return std::nullopt;
  return chrono::sys_days(date) + chrono::hours(time.hour) + chrono::minutes(time.minute) +
         chrono::seconds(time.second) + Duration(time.milliseconds);
}

SystemTime ToSystemTime(TimePoint time) {
  const auto midnight = chrono::floor<chrono::days>(time);
  const chrono::year_month_day date(midnight);
  const chrono::hh_mm_ss clock(time - midnight);
  const auto field = [](auto number) { return static_cast<std::uint16_t>(number); };
  return {field(int{date.year()}),
          field(unsigned{date.month()}),
          field(chrono::weekday(midnight).c_encoding()),
          field(unsigned{date.day()}),
          field(clock.hours().count()),
          field(clock.minutes().count()),
          field(clock.seconds().count()),
          field(clock.subseconds().count())};
}

Bytes TimeToBytes(const SystemTime& time) {
  Bytes bytes(sizeof time);
  std::memcpy(bytes.data(), &time, sizeof time);
  return bytes;
}

std::optional<SystemTime> TimeFromBytes(std::span<const std::uint8_t> bytes) {
  SystemTime time;
  if (bytes.size() != sizeof time) return std::nullopt;
  std::memcpy(&time, bytes.data(), sizeof time);
  return time;
}

std::string FormatTime(const SystemTime& time) {
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", time.year, time.month,
                                 time.day, time.hour, time.minute, time.second);
  if (time.milliseconds != 0) text += fmt::format(".{:03}", time.milliseconds);
  return text;
}

std::optional<SystemTime> os::UtcToLocal(const SystemTime& utc) {
  const auto time = ToTimePoint(utc);
  if (!time) return std::nullopt;
  const std::time_t seconds = ToSeconds(*time);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return std::nullopt;
  return ToSystemTime(*time + chrono::seconds(local.tm_gmtoff));
}

std::optional<SystemTime> os::LocalToUtc(const SystemTime& local) {
  const auto time = ToTimePoint(local);
  if (!time) return std::nullopt;
  // The offset at the local reading is a first guess; the offset at that guess is the right one.
  TimePoint utc = *time;
  for (int pass = 0; pass < 2; ++pass) {
    const auto guess = UtcToLocal(ToSystemTime(utc));
    const auto guessed = guess ? ToTimePoint(*guess) : std::nullopt;
    if (!guessed) return std::nullopt;
    utc += *time - *guessed;
  }
  return ToSystemTime(utc);
}

}  // namespace zv
