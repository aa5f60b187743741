#include "src/engine/calendar_alarm.h"

#include <algorithm>

namespace zv {

CalendarAlarm::CalendarAlarm()
    : event_(MakeRef<DataEvent>(u"Calendar")),
      wall_clock_sets_(os::WallClockSets()),
      timer_("zvDataPr_Calendar", [this](const os::Event&) { Ring(); }) {}

void CalendarAlarm::WakeAt(DWORD element, std::optional<TimePoint> moment) {
  const std::lock_guard lock(mutex_);
  const auto found = moments_.find(element);
  const bool named = found != moments_.end();
  if (armed_ && moment == (named ? std::optional(found->second) : std::nullopt)) return;
  if (moment) {
    moments_.insert_or_assign(element, *moment);
  } else if (named) {
    moments_.erase(found);
  }
  Arm();
}

void CalendarAlarm::Arm() {
  TimePoint earliest = TimePoint::max();
  for (const auto& [element, moment] : moments_) earliest = std::min(earliest, moment);
  armed_ = timer_.StartAt(earliest, wall_clock_sets_);
}

// The elements name their next moments anew as they compute. Those that have come are dropped
// first, since an element that has gone meanwhile would keep the alarm ringing.
void CalendarAlarm::Ring() {
  {
    const std::lock_guard lock(mutex_);
    wall_clock_sets_ = os::WallClockSets();
    const TimePoint now = os::Now();
    std::erase_if(moments_, [&](const auto& entry) { return entry.second <= now; });
  }
  event_->Fire();
  const std::lock_guard lock(mutex_);
  Arm();
}

}  // namespace zv
