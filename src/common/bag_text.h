// A bag's values as text, and text turned into a bag's value. They keep no state; any thread may
// call.
#pragma once

#include "platform/kq/property_bag.h"
#include "platform/os/hresult.h"

namespace zv {

// The value as text. A number is turned into text too; to learn whether the value is a text, use
// GetTextValue.
std::optional<Text> GetStringItem(const PropertyBag& bag, DWORD key);
std::optional<StringObject> GetStringObjectItem(const PropertyBag& bag, DWORD key);

// The value when it is a text of any of the three kinds.
std::optional<Text> GetTextValue(const PropertyBag& bag, DWORD key);

// Stores the text as a value of `type`, reading numbers as leniently as the C library does. S_FALSE
// for an empty text and E_FAIL for one that is no such value; then nothing is stored.
HRESULT SetBagValueFromWideText(TextView text, PropertyBag& bag, DWORD key, ValueType type);
HRESULT SetBagValueFromNarrowText(std::string_view text, PropertyBag& bag, DWORD key,
                                  ValueType type);

}  // namespace zv
