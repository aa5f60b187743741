#include "src/elements/age.h"

#include "platform/os/clock.h"
#include "platform/os/trace.h"
#include "sdk/zvDataPr/keys.h"

namespace zv {
namespace {

constexpr int kFirstCalendarYear = 1900;
constexpr std::int64_t kWarningDays = 6;
constexpr std::int64_t kAtRiskDays = 8;

}  // namespace

std::int64_t AgeInDays(const SystemTime& utc) {
  using std::chrono::seconds;
  const auto then = utc.year < kFirstCalendarYear ? TimePoint() : ToTimePoint(utc);
  if (!then) {
    trace::Error("{} is no date", utc);
    return 0;
  }
  return (floor<seconds>(os::Now()) - floor<seconds>(*then)) / std::chrono::days(1);
}

DWORD RateAge(const SystemTime& utc) {
  const std::int64_t days = AgeInDays(utc);
  if (days < kWarningDays) return status::Good;
  return days < kAtRiskDays ? status::Warning : status::AtRisk;
}

}  // namespace zv
