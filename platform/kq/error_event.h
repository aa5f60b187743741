// Failures that the suite's error reporting must see. Each becomes one line of the root's
// error-event log, naming the place that raised it. The same event from the same place makes one
// line a second at most, and the next one of them says with `left-out=N` how many it left out.
// The log moves to `error-events.log.old` before it would pass 1 MiB. Any thread may call; nothing
// here throws.
#pragma once

#include <source_location>

#include "platform/os/hresult.h"
#include "platform/os/types.h"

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
