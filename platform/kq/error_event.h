// Failures that the suite's error reporting must see. Each becomes one line of the root's
// error-event log, naming the place that raised it and the user whose request caused it. The same
// event from the same place and user makes one line a second at most, and the next one of them says
// with `left-out=N` how many it left out. The log moves to `error-events.log.old` before it would
// pass 1 MiB. Any thread may call; nothing here throws.
//
// Each standard user's lines go to a log of his own beside it, with the same bound, so that neither
// he nor all of them together can push out a line of root's or of a service.
#pragma once

#include <source_location>

#include "platform/os/hresult.h"
#include "platform/os/types.h"
#include "platform/os/user.h"

namespace zv {

// The three flags A, B and C of an event, as the log shows them. No sender sets B or clears C.
enum class ErrorFlags { kPlain = 0b001, kUrgent = 0b101 };

struct ErrorEvent {
  TextView code;  // Empty for a plain failure.
  DWORD sub_code = 0;
  HRESULT result = S_OK;
  ErrorFlags flags = ErrorFlags::kPlain;
  TextView component;
  std::vector<std::pair<TextView, Text>> fields;  // Further facts, by name.
};

// Names the user whose request the calling thread serves, for the events that it raises until this
// goes. Without one, an event is the process's own. A server sets one around each request, from the
// peer's credentials.
class ServedUser {
 public:
  ServedUser(os::UserId user, bool full_rights);
  ~ServedUser();
  ServedUser(const ServedUser&) = delete;
  ServedUser& operator=(const ServedUser&) = delete;

  // The innermost on the calling thread, or null.
  static const ServedUser* Current();

  os::UserId user() const { return user_; }
  bool full_rights() const { return full_rights_; }

 private:
  const os::UserId user_;
  const bool full_rights_;
  const ServedUser* const outer_;
};

void RaiseErrorEvent(const ErrorEvent& event,
                     std::source_location where = std::source_location::current()) noexcept;

// The plain failure: no code, no component, sub-code 0.
inline void RaiseFailure(HRESULT result, ErrorFlags flags = ErrorFlags::kPlain,
                         std::source_location where = std::source_location::current()) noexcept {
  RaiseErrorEvent({.result = result, .flags = flags}, where);
}

// Passes a result on, after raising the plain failure if it is one.
inline HRESULT Reported(HRESULT result,
                        std::source_location where = std::source_location::current()) noexcept {
  if (Failed(result)) RaiseFailure(result, ErrorFlags::kPlain, where);
  return result;
}

}  // namespace zv
