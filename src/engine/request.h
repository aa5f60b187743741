// What a request bag says, read once.
#pragma once

#include "platform/kq/property_bag.h"
#include "platform/os/hresult.h"
#include "sdk/zvDataPr/keys.h"

namespace zv {

// An element's answer to a request that it has nothing to do with. It is not a failure.
inline constexpr HRESULT kNotHandled = S_FALSE;

// Whether the element really did what it was asked.
constexpr bool WasTaken(HRESULT answer) { return Succeeded(answer) && answer != kNotHandled; }

struct Request {
  explicit Request(const PropertyBag& bag)
      : element(bag.GetDword(key::Id)),
        operation(bag.GetDword(key::Operation)),
        value(bag.GetDword(key::Value)) {}

  // Sets an element to a number.
  bool IsSet() const { return element && operation == op::Set && value; }

  // That, or switches an element on.
  bool IsWrite() const { return IsSet() || (element && operation == op::Fix); }

  // Taking this for 0 would switch something off that nobody asked to.
  bool LacksValue() const { return operation == op::Set && !value; }

  // 1 for switching on, else the value, else 0.
  DWORD NewValue() const { return operation == op::Fix ? 1 : value.value_or(0); }
  bool WantsOn() const { return NewValue() != 0; }

  std::optional<DWORD> element;
  std::optional<DWORD> operation;
  std::optional<DWORD> value;
};

}  // namespace zv
