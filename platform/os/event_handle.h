// An event under a number, for where only a number can be passed, as in a bag. The number means
// nothing to another process. Any thread may call.
#pragma once

#include <memory>

#include "platform/os/clock.h"

namespace zv::os {

class EventHandle {
 public:
  EventHandle();
  ~EventHandle();
  EventHandle(const EventHandle&) = delete;
  EventHandle& operator=(const EventHandle&) = delete;

  Event& event() { return *event_; }
  std::uint64_t number() const { return number_; }

  // Null unless a living handle has that number.
  static std::shared_ptr<const Event> Find(std::uint64_t number);

 private:
  const std::shared_ptr<Event> event_ = std::make_shared<Event>();
  std::uint64_t number_ = 0;
};

}  // namespace zv::os
