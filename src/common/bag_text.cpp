#include "src/common/bag_text.h"

#include <algorithm>
#include <cstdlib>

#include "platform/kq/error_report.h"
#include "platform/os/text.h"
#include "src/common/guid_string.h"
#include "src/common/iso_time.h"

namespace zv {
namespace {

constexpr int kAnyBase = 0;

// The module's `long` has 32 bits, and the C library saturates at the type's limits.
std::int32_t ToLong(const char* text, int base) {
  return std::clamp<long long>(std::strtoll(text, nullptr, base), INT32_MIN, INT32_MAX);
}

// So has its `unsigned long`: a greater magnitude saturates, and a negative text counts down from
// the top of the 32 bits.
DWORD ToUnsignedLong(const char* text, int base) {
  const long long value = std::strtoll(text, nullptr, base);
  const bool overflows = value > UINT32_MAX || value < -static_cast<long long>(UINT32_MAX);
  return overflows ? UINT32_MAX : static_cast<DWORD>(value);
}

std::optional<Value> ValueFromText(TextView text, ValueType type) {
  const std::string narrow = ToUtf8(text);
  const char* const digits = narrow.c_str();
  switch (type) {
    case ValueType::kBool: return text[0] == u't' || text[0] == u'T' || text == u"1";
    case ValueType::kInt8: return static_cast<std::int8_t>(ToLong(digits, kAnyBase));
    case ValueType::kUint8: return static_cast<std::uint8_t>(ToLong(digits, kAnyBase));
    case ValueType::kInt16: return static_cast<std::int16_t>(ToLong(digits, 10));
    case ValueType::kUint16: return static_cast<std::uint16_t>(ToUnsignedLong(digits, kAnyBase));
    case ValueType::kInt32: return static_cast<std::int32_t>(std::strtoll(digits, nullptr, 10));
    case ValueType::kUint32: return static_cast<DWORD>(std::strtoull(digits, nullptr, 10));
    case ValueType::kInt64:
      return static_cast<std::int64_t>(std::strtoll(digits, nullptr, kAnyBase));
    case ValueType::kUint64:
      return static_cast<std::uint64_t>(std::strtoull(digits, nullptr, kAnyBase));
    case ValueType::kDouble: return std::strtod(digits, nullptr);
    case ValueType::kGuid:
      if (Guid guid; Succeeded(GuidFromString(text, guid))) return guid;
      return std::nullopt;
    case ValueType::kTime:
      if (SystemTime time; ParseIsoTime(text, time)) return time;
      return std::nullopt;
    case ValueType::kNarrowText: return narrow;
    case ValueType::kText: return text;
    case ValueType::kStringObject: return StringObject{Text(text)};
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<Text> GetStringItem(const PropertyBag& bag, DWORD key) {
  const Value* value = bag.Find(key);
  return value ? value->TextForm() : std::nullopt;
}

std::optional<StringObject> GetStringObjectItem(const PropertyBag& bag, DWORD key) {
  if (const auto* object = bag.Find<StringObject>(key)) return *object;
  if (auto text = GetStringItem(bag, key)) return StringObject{std::move(*text)};
  return std::nullopt;
}

std::optional<Text> GetTextValue(const PropertyBag& bag, DWORD key) {
  const Value* value = bag.Find(key);
  return value ? value->AsText() : std::nullopt;
}

HRESULT SetBagValueFromWideText(TextView text, PropertyBag& bag, DWORD key, ValueType type) {
  if (text.empty()) return S_FALSE;
  return Guarded(E_FAIL, [&] {
    std::optional<Value> value = ValueFromText(text, type);
    if (!value) return E_FAIL;
    bag.Set(key, std::move(*value));
    return S_OK;
  });
}

HRESULT SetBagValueFromNarrowText(std::string_view text, PropertyBag& bag, DWORD key,
                                  ValueType type) {
  return Guarded(E_FAIL, [&] { return SetBagValueFromWideText(FromUtf8(text), bag, key, type); });
}

}  // namespace zv
