#include "platform/kq/bag_codec.h"

#include <algorithm>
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

// Copies straight into the output, which it grows in steps that double, and trims at its end.
class Writer {
 public:
  explicit Writer(Bytes& out) : out_(out), used_(out.size()) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { out_.resize(used_); }

  // An empty value may have no storage at all, and memcpy must not see its null.
  void Write(const void* data, std::size_t size) {
    if (size == 0) return;
    if (out_.size() - used_ < size)
      out_.resize(std::max(2 * out_.size(), used_ + size + kFirstRoom));
    std::memcpy(out_.data() + used_, data, size);
    used_ += size;
  }

 private:
  static constexpr std::size_t kFirstRoom = 256;

  Bytes& out_;
  std::size_t used_;
};

template <class Sink>
class Encoder {
 public:
  explicit Encoder(Sink& sink) : sink_(sink) {}

  template <FixedSize T>
  void Put(const T& value) {
    sink_.Write(&value, sizeof value);
  }

  template <Units T>
  void Put(const T& units) {
    PutCount(units.size());
    sink_.Write(units.data(), units.size() * sizeof units[0]);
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
    Put(static_cast<std::uint8_t>(value.variant().index() + 1));
    std::visit([&](const auto& held) { Put(held); }, value.variant());
  }

  void PutCount(std::size_t count) { Put(static_cast<std::uint32_t>(count)); }

  Sink& sink_;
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
    const auto add = [&](auto&& value) { list.emplace_back(std::forward<decltype(value)>(value)); };
    while (list.size() < count) {
      if (!TakeValue(add)) return false;
    }
    --depth_;
    return true;
  }

  bool Take(PropertyBag& bag) {
    std::uint32_t count = 0;
    if (!Enter(count)) return false;
    std::vector<PropertyBag::Entry> entries;
    entries.reserve(count);
    DWORD key = 0;
    const auto add = [&](auto&& value) {
      entries.push_back({key, std::forward<decltype(value)>(value)});
    };
    for (std::int64_t previous = -1; count > 0; --count, previous = key) {
      if (!Take(key) || key <= previous || !TakeValue(add)) return false;
    }
    bag = PropertyBag::FromOrderedEntries(std::move(entries));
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

  // Hands the value to `put` as its own type, which the value's type code names.
  template <class Put>
  bool TakeValue(const Put& put) {
    std::uint8_t code = 0;
    return Take(code) && TakeOneOf(code, put, std::make_index_sequence<kTypeCount>());
  }

  static constexpr std::size_t kTypeCount = std::variant_size_v<Value::Variant>;

  template <class Put, std::size_t... kIndex>
  bool TakeOneOf(std::uint8_t code, const Put& put, std::index_sequence<kIndex...>) {
    bool taken = false;
    ((code == kIndex + 1 &&
      (taken = TakeAs<std::variant_alternative_t<kIndex, Value::Variant>>(put))) ||
     ...);
    return taken;
  }

  template <class T, class Put>
  bool TakeAs(const Put& put) {
    T value{};
    if (!Take(value)) return false;
    put(std::move(value));
    return true;
  }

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

void EncodeBag(const PropertyBag& bag, Bytes& out) {
  Writer writer(out);
  Encoder(writer).Put(bag);
}

OptionalBag DecodeBag(std::span<const std::uint8_t> bytes) {
  Decoder decoder(bytes);
  PropertyBag bag;
  if (!decoder.Take(bag) || !decoder.AtEnd()) return std::nullopt;
  return bag;
}

}  // namespace zv
