// Small functions that several subsystems share. They keep no state.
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

// The braced form only. E_POINTER for an empty text, E_INVALIDARG for any other that is not a GUID.
HRESULT GuidFromString(TextView text, Guid& out);

// "2009-3-5T7:8:9.10". Parsing fills the fields it finds, and is true when it found any.
bool ParseIsoTime(TextView text, SystemTime& out);
Text FormatIsoTime(const SystemTime& time);

Text GetCurrentUserSidString();
bool IsCurrentUserGuest();

// 0 or 1, decided once in a process.
DWORD GetUserClass();

// The password of a widget's account bag, still protected.
std::optional<Bytes> ReadProtectedPassword(const PropertyBag& account);

// The sub-code of the "3040" error event: 10003 for operation 0 on element 3.
constexpr DWORD ElementErrorSubCode(DWORD id, DWORD operation) {
  return (operation + 1) * (id < 10000 ? 10000 : 100000) + id;
}
inline constexpr TextView kElementErrorCode = u"3040";

}  // namespace zv
