// Wakes the elements whose data follows from the calendar, such as the age of the definitions: at
// the next moment at which one of them changes by itself, and whenever the wall clock is set. They
// subscribe to its data event and, each time they compute, name their next such moment. So the
// service wakes only when some data is due to change, however long it runs idle.
//
// Any thread may call, also under an element's data lock; the event fires on the alarm's thread.
#pragma once

#include <map>

#include "platform/kq/lock_order.h"
#include "platform/os/timer.h"
#include "src/engine/data_event.h"

namespace zv {

class CalendarAlarm {
 public:
  CalendarAlarm();
  ~CalendarAlarm() { Stop(); }
  CalendarAlarm(const CalendarAlarm&) = delete;
  CalendarAlarm& operator=(const CalendarAlarm&) = delete;

  const Ref<DataEvent>& event() const { return event_; }

  // In place of the element's earlier moment. None: only a setting of the clock changes its data.
  void WakeAt(DWORD element, std::optional<TimePoint> moment);

  // Waits for a firing under way; none follows.
  void Stop() { timer_.Stop(); }

 private:
  void Arm();  // With `mutex_` held. The first element that names a moment starts the thread.
  void Ring();

  const Ref<DataEvent> event_;
  LeafMutex mutex_{"the calendar alarm's moments"};
  std::map<DWORD, TimePoint> moments_;
  std::uint64_t wall_clock_sets_;  // As they were before the elements last computed.
  bool armed_ = false;
  os::Timer timer_;
};

}  // namespace zv
