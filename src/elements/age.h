// How old a date is, for the elements whose health depends on that.
#pragma once

#include "src/engine/server_comm.h"

namespace zv {

// A time whose year is 0 stands for "never".
constexpr bool IsDated(const SystemTime& time) { return time.year != 0; }

// The time of an item that may not have been found.
inline SystemTime TimeOf(const Ref<DataEvent>& item) {
  return item ? item->GetTime() : SystemTime{};
}

// The whole days of 24 hours since a time in UTC, so the same in every time zone; negative for the
// future. A year before 1900 counts from 1970, and any other time that is not valid as 0 days.
std::int64_t AgeInDays(const SystemTime& utc);

// The moment at which AgeInDays of a time reaches `limit`, while it has not yet.
std::optional<TimePoint> WhenAgeReaches(const SystemTime& utc, std::int64_t limit);

// The earlier of two moments, either of which may be none.
std::optional<TimePoint> Earlier(std::optional<TimePoint> one, std::optional<TimePoint> other);

// The status of definitions or of a scan of that date, and the moment at which it changes by
// itself.
struct AgeRating {
  DWORD status;
  std::optional<TimePoint> changes;
};
AgeRating RateAge(const SystemTime& utc);

// The status, after handing the element's moment to the provider's calendar alarm, to which the
// element listens. Under the element's data lock.
DWORD Rated(const AgeRating& rating, ElementProvider& provider, DWORD element);

}  // namespace zv
