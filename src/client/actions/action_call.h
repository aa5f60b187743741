// What one call of an element's action works on. It lives on the caller's stack.
#pragma once

#include "platform/kq/property_bag.h"
#include "platform/os/desktop.h"
#include "sdk/zvDataPr/action_ids.h"

namespace zv {

struct ActionCall {
  // Nothing when there are no arguments, or none of that type under the key.
  template <class T>
  std::optional<T> Argument(DWORD key) const {
    return arguments ? arguments->Get<T>(key) : std::nullopt;
  }

  bool WantsToWait() const { return Argument<bool>(action::argument::Wait).value_or(false); }

  std::optional<WindowHandle> GivenWindow() const {
    return Argument<WindowHandle>(action::argument::ParentWindow);
  }

  // The given window, of whose number only the low half counts, or else the desktop.
  WindowHandle GetParentWindow() const {
    return static_cast<DWORD>(GivenWindow().value_or(kDesktopWindow));
  }

  const PropertyBag& data;  // The element's, as it was when the call began.
  PropertyBag* arguments;   // May be null.
  OptionalBag* out;         // May be null.
};

}  // namespace zv
