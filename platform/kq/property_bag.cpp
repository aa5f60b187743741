#include "platform/kq/property_bag.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>

#include "platform/os/text.h"

namespace zv {

struct PropertyBag::Shared {
  std::vector<Entry> entries;
  std::atomic<std::uint32_t> owners = 1;
};

PropertyBag::PropertyBag(std::initializer_list<Entry> entries) : PropertyBag() {
  Reserve(entries.size());
  for (const Entry& entry : entries) Set(entry.key, entry.value);
}

PropertyBag::PropertyBag(const PropertyBag& other) noexcept : shared_(other.shared_) {
  if (shared_) shared_->owners.fetch_add(1, std::memory_order_relaxed);
}

PropertyBag::~PropertyBag() {
  if (shared_ && shared_->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shared_;
}

std::vector<PropertyBag::Entry>& PropertyBag::EntriesToChange() {
  if (!shared_ || shared_->owners.load(std::memory_order_acquire) > 1) {
    PropertyBag own;
    own.shared_ = new Shared{{entries().begin(), entries().end()}};
    std::swap(shared_, own.shared_);
  }
  return shared_->entries;
}

void PropertyBag::Set(DWORD key, Value value) {
  std::vector<Entry>& entries = EntriesToChange();
  const auto place = std::ranges::lower_bound(entries, key, {}, &Entry::key);
  if (place != entries.end() && place->key == key) {
    place->value = std::move(value);
  } else {
    entries.insert(place, {key, std::move(value)});
  }
}

void PropertyBag::SetDword(DWORD key, DWORD value) { Set(key, value); }

void PropertyBag::Remove(DWORD key) {
  if (!Contains(key)) return;
  std::erase_if(EntriesToChange(), [&](const Entry& entry) { return entry.key == key; });
}

void PropertyBag::Reserve(std::size_t entries) {
  if (entries > 0) EntriesToChange().reserve(entries);
}

PropertyBag PropertyBag::FromOrderedEntries(std::vector<Entry> entries) {
  PropertyBag bag;
  if (!entries.empty()) bag.shared_ = new Shared{std::move(entries)};
  return bag;
}

const Value* PropertyBag::Find(DWORD key) const {
  const std::span<const Entry> all = entries();
  const auto place = std::ranges::lower_bound(all, key, {}, &Entry::key);
  return place != all.end() && place->key == key ? &place->value : nullptr;
}

std::span<const PropertyBag::Entry> PropertyBag::entries() const {
  if (!shared_) return {};
  return shared_->entries;
}

bool operator==(const PropertyBag& a, const PropertyBag& b) {
  return a.shared_ == b.shared_ || std::ranges::equal(a.entries(), b.entries());
}

ValueType Value::type() const {
  return As<ObjectList>() ? ValueType::kObject : static_cast<ValueType>(variant_.index() + 1);
}

std::optional<std::uint64_t> Value::IntegerBits(std::size_t width) const {
  const std::uint64_t highest = ~std::uint64_t{0} >> (64 - 8 * width);
  const std::int64_t lowest = -static_cast<std::int64_t>(highest >> 1) - 1;
  return std::visit(
      [&]<class T>(const T& value) -> std::optional<std::uint64_t> {
        if constexpr (std::is_integral_v<T>) {
          if (std::cmp_greater_equal(+value, lowest) && std::cmp_less_equal(+value, highest)) {
            return static_cast<std::uint64_t>(+value);
          }
        }
        return std::nullopt;
      },
      variant_);
}

std::optional<Text> Value::AsText() const {
  if (const auto* text = As<Text>()) return *text;
  if (const auto* object = As<StringObject>()) return object->text;
  if (const auto* narrow = As<std::string>()) return FromUtf8(*narrow);
  return std::nullopt;
}

std::optional<Text> Value::TextForm() const {
  return std::visit(
      [&]<class T>(const T& value) -> std::optional<Text> {
        if constexpr (std::is_arithmetic_v<T>) {
          return FromUtf8(fmt::to_string(+value));
        } else if constexpr (std::is_same_v<T, Guid>) {
          return GuidToString(value);
        } else if constexpr (std::is_same_v<T, SystemTime>) {
          return FromUtf8(FormatTime(value));
        } else {
          return AsText();
        }
      },
      variant_);
}

bool operator==(const Value& a, const Value& b) {
  const double* x = a.As<double>();
  const double* y = b.As<double>();
  if (x && y) return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*y);
  return a.variant_ == b.variant_;
}

}  // namespace zv
