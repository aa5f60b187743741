#include "platform/kq/bag_codec.h"

#include <bit>
#include <cstring>

namespace zv {
namespace {

static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(Guid) == 16);

template <class T>
concept FixedSize = std::is_trivially_copyable_v<T>;

template <class T>
concept Units = FixedSize<typename T::value_type>;

class Encoder {
 public:
  explicit Encoder(Bytes& out) : out_(out) {}

  template <FixedSize T>
  void Put(const T& value) {
    PutRaw(&value, sizeof value);
  }

  template <Units T>
  void Put(const T& units) {
    PutCount(units.size());
    PutRaw(units.data(), units.size() * sizeof units[0]);
  }

  void Put(const StringObject& object) {
    Put(object.narrow);
    Put(object.text);
  }

  void Put(const ObjectList& list) {
    PutCount(list.size());
    for (const Value& value : list) PutValue(value);
  }

  void Put(const PropertyBag& bag) {
    PutCount(bag.size());
    for (const auto& [key, value] : bag.entries()) {
      Put(key);
      PutValue(value);
    }
  }

 private:
  void PutValue(const Value& value) {
    out_.push_back(static_cast<std::uint8_t>(value.variant().index() + 1));
    std::visit([&](const auto& held) { Put(held); }, value.variant());
  }

  void PutCount(std::size_t count) { Put(static_cast<std::uint32_t>(count)); }

  void PutRaw(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), bytes, bytes + size);
  }

  Bytes& out_;
};

class Decoder {
 public:
  explicit Decoder(std::span<const std::uint8_t> input) : input_(input) {}

  bool AtEnd() const { return input_.empty(); }

  template <FixedSize T>
  bool Take(T& value) {
    return TakeRaw(&value, sizeof value);
  }

  bool Take(bool& value) {
    std::uint8_t byte = 0;
    if (!Take(byte) || byte > 1) return false;
    value = byte;
    return true;
  }

  template <Units T>
  bool Take(T& units) {
    std::uint32_t count = 0;
    if (!Take(count) || count > input_.size() / sizeof units[0]) return false;
    units.resize(count);
    return count == 0 || TakeRaw(units.data(), count * sizeof units[0]);
  }

  bool Take(StringObject& object) { return Take(object.narrow) && Take(object.text); }

  bool Take(ObjectList& list) {
    std::uint32_t count = 0;
    if (!Enter(count)) return false;
    list.reserve(count);
    while (list.size() < count) {
      std::optional<Value> value = TakeValue();
      if (!value) return false;
      list.push_back(std::move(*value));
    }
    --depth_;
    return true;
  }

  bool Take(PropertyBag& bag) {
    std::uint32_t count = 0;
    if (!Enter(count)) return false;
    bag.Reserve(count);
    for (std::int64_t previous = -1; count > 0; --count) {
      DWORD key = 0;
      if (!Take(key) || key <= previous) return false;
      std::optional<Value> value = TakeValue();
      if (!value) return false;
      bag.Set(key, std::move(*value));
      previous = key;
    }
    --depth_;
    return true;
  }

 private:
  // Reads the count of a bag or list and charges it to the limits.
  bool Enter(std::uint32_t& count) {
    if (++depth_ > kMaxBagDepth || !Take(count) || count > values_left_ || count > input_.size()) {
      return false;
    }
    values_left_ -= count;
    return true;
  }

  template <class T>
  std::optional<Value> TakeAs() {
    T value{};
    if (!Take(value)) return std::nullopt;
    return std::optional<Value>(std::in_place, std::move(value));
  }

  template <class... Types>
  std::optional<Value> TakeOneOf(std::type_identity<std::variant<Types...>>) {
    static constexpr std::optional<Value> (Decoder::*kByCode[])() = {&Decoder::TakeAs<Types>...};
    std::uint8_t code = 0;
    if (!Take(code) || code < 1 || code > sizeof...(Types)) return std::nullopt;
    // Apart from the call, in which g++ 12's bounds check reads an index that is not set yet.
    const auto take = kByCode[code - 1];
    return (this->*take)();
  }

  std::optional<Value> TakeValue() { return TakeOneOf(std::type_identity<Value::Variant>()); }

  bool TakeRaw(void* data, std::size_t size) {
    if (input_.size() < size) return false;
    std::memcpy(data, input_.data(), size);
    input_ = input_.subspan(size);
    return true;
  }

  std::span<const std::uint8_t> input_;
  int depth_ = 0;
  std::size_t values_left_ = kMaxBagValues;
};

}  // namespace

void EncodeBag(const PropertyBag& bag, Bytes& out) { Encoder(out).Put(bag); }

OptionalBag DecodeBag(std::span<const std::uint8_t> bytes) {
  Decoder decoder(bytes);
  PropertyBag bag;
  if (!decoder.Take(bag) || !decoder.AtEnd()) return std::nullopt;
  return bag;
}

}  // namespace zv
