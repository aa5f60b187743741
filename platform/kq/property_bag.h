// PropertyBag: typed values under DWORD keys. Every request, reply and element value is one.
//
// A bag is a value. Copying it costs one increment; the entries are duplicated when one of the
// copies is changed. Different threads may use different copies freely.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "platform/os/guid.h"
#include "platform/os/system_time.h"
#include "platform/os/types.h"

namespace zv {

enum class ValueType : std::uint8_t {
  kBool = 1,
  kInt8,
  kUint8,
  kInt16,
  kUint16,
  kInt32,
  kUint32,
  kInt64,
  kUint64,
  kDouble,
  kGuid,
  kTime,
  kNarrowText,
  kText,
  kBytes,
  kObject,  // A nested bag or an ObjectList.
  kStringObject,
};

// The library's text object, as opposed to a plain text.
struct StringObject {
  Text text;
  bool narrow = false;  // It was made from narrow text.

  friend bool operator==(const StringObject&, const StringObject&) = default;
};

class Value;
using ObjectList = std::vector<Value>;

class PropertyBag {
 public:
  struct Entry;

  PropertyBag() = default;
  PropertyBag(std::initializer_list<Entry> entries);
  PropertyBag(const PropertyBag& other) noexcept;
  PropertyBag(PropertyBag&& other) noexcept : shared_(std::exchange(other.shared_, nullptr)) {}
  PropertyBag& operator=(PropertyBag other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
  }
  ~PropertyBag();

  // The value's C++ type is its type in the bag: 1 is an int, 1u a DWORD.
  void Set(DWORD key, Value value);
  void SetDword(DWORD key, DWORD value);
  void Remove(DWORD key);
  void Clear() { *this = {}; }
  void Reserve(std::size_t entries);

  // A bag of entries that are in ascending key order already, each key once, as a decoder that
  // has checked them hands them over.
  static PropertyBag FromOrderedEntries(std::vector<Entry> entries);

  // Valid until the bag is changed. The second form is null for any type but exactly T.
  const Value* Find(DWORD key) const;
  template <class T>
  const T* Find(DWORD key) const;
  bool Contains(DWORD key) const { return Find(key) != nullptr; }

  // A copy of the value; see Value::Get.
  template <class T>
  std::optional<T> Get(DWORD key) const;
  std::optional<DWORD> GetDword(DWORD key) const;

  // In ascending key order.
  std::span<const Entry> entries() const;
  std::size_t size() const;
  bool empty() const { return size() == 0; }

  // Same keys, types and values; true exactly when the byte forms are equal.
  friend bool operator==(const PropertyBag& a, const PropertyBag& b);

 private:
  struct Shared;
  std::vector<Entry>& EntriesToChange();

  Shared* shared_ = nullptr;
};

// For the places where having no bag differs from having an empty one.
using OptionalBag = std::optional<PropertyBag>;

class Value {
 public:
  // The order is that of ValueType, and part of the byte form.
  using Variant =
      std::variant<bool, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                   std::uint32_t, std::int64_t, std::uint64_t, double, Guid, SystemTime,
                   std::string, Text, Bytes, PropertyBag, StringObject, ObjectList>;

  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Value> && std::is_constructible_v<Variant, T>)
  Value(T&& value) : variant_(std::forward<T>(value)) {}
  Value(TextView text) : variant_(Text(text)) {}

  ValueType type() const;
  const Variant& variant() const { return variant_; }

  template <class T>
  const T* As() const {
    return std::get_if<T>(&variant_);
  }

  // Converts among bool and the integer types, as long as the number fits the target's width with
  // or without a sign: int -1 is the DWORD 0xFFFFFFFF. Text is never a number. Any other T must be
  // the value's own type.
  template <class T>
  std::optional<T> Get() const {
    if (const T* exact = As<T>()) return *exact;
    if constexpr (std::is_integral_v<T>) {
      if (const auto bits = IntegerBits(std::is_same_v<T, bool> ? 8 : sizeof(T))) {
        return static_cast<T>(*bits);
      }
    }
    return std::nullopt;
  }

  // The text of a narrow text, a text or a text object, and of nothing else.
  std::optional<Text> AsText() const;

  // The same, but numbers, GUIDs and times are turned into text too.
  std::optional<Text> TextForm() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::optional<std::uint64_t> IntegerBits(std::size_t width) const;

  Variant variant_;
};

struct PropertyBag::Entry {
  DWORD key;
  Value value;

  friend bool operator==(const Entry&, const Entry&) = default;
};

inline std::size_t PropertyBag::size() const { return entries().size(); }

template <class T>
const T* PropertyBag::Find(DWORD key) const {
  const Value* value = Find(key);
  return value ? value->As<T>() : nullptr;
}

template <class T>
std::optional<T> PropertyBag::Get(DWORD key) const {
  const Value* value = Find(key);
  return value ? value->Get<T>() : std::nullopt;
}

inline std::optional<DWORD> PropertyBag::GetDword(DWORD key) const { return Get<DWORD>(key); }

}  // namespace zv
