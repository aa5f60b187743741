#include "src/elements/age.h"

#include "platform/os/clock.h"
#include "platform/os/trace.h"
#include "sdk/zvDataPr/keys.h"

namespace zv {
namespace {

constexpr int kFirstCalendarYear = 1900;
constexpr std::int64_t kWarningDays = 6;
constexpr std::int64_t kAtRiskDays = 8;

using std::chrono::days;
using Seconds = std::chrono::sys_seconds;

// The whole second from which the age counts; nothing for a time that is not valid.
std::optional<Seconds> AgeStart(const SystemTime& utc) {
  const auto then = utc.year < kFirstCalendarYear ? TimePoint() : ToTimePoint(utc);
  return then ? std::optional(floor<std::chrono::seconds>(*then)) : std::nullopt;
}

std::optional<Seconds> TracedAgeStart(const SystemTime& utc) {
  const auto start = AgeStart(utc);
  if (!start) trace::Error("{} is no date", utc);
  return start;
}

std::int64_t DaysSince(Seconds start) {
  return (floor<std::chrono::seconds>(os::Now()) - start) / days(1);
}

}  // namespace

std::int64_t AgeInDays(const SystemTime& utc) {
  const auto start = TracedAgeStart(utc);
  return start ? DaysSince(*start) : 0;
}

// A whole number of days on from a whole second is reached exactly at its moment, whichever way
// the age is truncated.
std::optional<TimePoint> WhenAgeReaches(const SystemTime& utc, std::int64_t limit) {
  const auto start = AgeStart(utc);
  if (!start) return std::nullopt;
  const TimePoint moment = *start + days(limit);
  return os::Now() < moment ? std::optional(moment) : std::nullopt;
}

std::optional<TimePoint> Earlier(std::optional<TimePoint> one, std::optional<TimePoint> other) {
  if (!one || !other) return one ? one : other;
  return std::min(*one, *other);
}

// An age is truncated toward zero, so a future date counts as 0 days up to the moment that it is 6.
AgeRating RateAge(const SystemTime& utc) {
  const auto start = TracedAgeStart(utc);
  if (!start) return {status::Good, std::nullopt};
  const std::int64_t age = DaysSince(*start);
  if (age < kWarningDays) return {status::Good, *start + days(kWarningDays)};
  if (age < kAtRiskDays) return {status::Warning, *start + days(kAtRiskDays)};
  return {status::AtRisk, std::nullopt};
}

DWORD Rated(const AgeRating& rating, ElementProvider& provider, DWORD element) {
  provider.calendar().WakeAt(element, rating.changes);
  return rating.status;
}

}  // namespace zv
