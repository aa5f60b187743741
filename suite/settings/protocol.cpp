#include "suite/settings/protocol.h"

#include "platform/kq/bag_codec.h"
#include "platform/kq/error_report.h"
#include "suite/ipc/frame.h"

namespace zv::settings {
namespace {

enum Field : DWORD { kPath, kName, kValue, kKind, kNames, kItems };

template <class T>
const T& Require(const T* value) {
  if (!value) throw HResultException(E_INVALIDARG);
  return *value;
}

Value ToValue(const os::KeyValue& value) {
  return std::visit([](const auto& held) { return Value(held); }, value);
}

os::KeyValue ValueOf(const PropertyBag& item) {
  if (const auto* number = item.Find<DWORD>(kValue)) return *number;
  if (const auto* text = item.Find<Text>(kValue)) return *text;
  return Require(item.Find<Bytes>(kValue));
}

std::vector<Text> NamesOf(const PropertyBag& bag) {
  std::vector<Text> names;
  for (const Value& name : Require(bag.Find<ObjectList>(kNames))) {
    names.push_back(Require(name.As<Text>()));
  }
  return names;
}

}  // namespace

// Beyond the reply to an empty key, as EncodeBag writes them (see bag_codec.h): a subkey is a
// text in a list, and a value a bag in a list, of its name and of the value, each under its key.
// The bytes of their texts and binary values come on top; a number takes as much as their counts.
constexpr std::uint64_t kTypeCode = 1;
constexpr std::uint64_t kCount = 4;
constexpr std::uint64_t kKey = 4;
constexpr std::uint64_t kSubkeyBytes = kTypeCode + kCount;
constexpr std::uint64_t kValueBytes = kTypeCode + kCount + 2 * (kKey + kTypeCode + kCount);
// What DecodeBag counts against its limit: the entries of the reply's bag, and of each value's.
constexpr std::uint64_t kReplyEntries = 2;
constexpr std::uint64_t kValueEntries = 1 + 2;

std::uint64_t ReplySize(const os::KeyShape& shape) {
  static const std::size_t empty =
      ipc::EncodeFrame({ipc::FrameKind::kReply, kReadRequest, S_OK, ToBag(os::KeyContents{})})
          .value()
          .size();
  return empty + shape.subkeys * kSubkeyBytes + shape.values * kValueBytes + shape.bytes;
}

bool FitsInReply(const os::KeyShape& shape) {
  return ReplySize(shape) <= ipc::kMaxFrameSize &&
         kReplyEntries + shape.subkeys + shape.values * kValueEntries <= kMaxBagValues;
}

PropertyBag PathToBag(TextView path) { return {{kPath, path}}; }

Text PathFromBag(const PropertyBag& bag) { return Require(bag.Find<Text>(kPath)); }

PropertyBag ToBag(const os::KeyContents& contents) {
  ObjectList items;
  for (const auto& [name, value] : contents.values) {
    items.emplace_back(PropertyBag{{kName, name}, {kValue, ToValue(value)}});
  }
  return {{kNames, ObjectList(contents.subkeys.begin(), contents.subkeys.end())},
          {kItems, std::move(items)}};
}

os::KeyContents ContentsFromBag(const PropertyBag& bag) {
  os::KeyContents contents{NamesOf(bag)};
  for (const Value& value : Require(bag.Find<ObjectList>(kItems))) {
    const PropertyBag& item = Require(value.As<PropertyBag>());
    contents.values.emplace_back(Require(item.Find<Text>(kName)), ValueOf(item));
  }
  return contents;
}

PropertyBag ToBag(std::span<const os::KeyEdit> edits) {
  ObjectList items;
  for (const os::KeyEdit& edit : edits) {
    items.emplace_back(PropertyBag{{kPath, edit.path},
                                   {kName, edit.name},
                                   {kValue, ToValue(edit.value)},
                                   {kKind, static_cast<DWORD>(edit.kind)}});
  }
  return {{kItems, std::move(items)}};
}

std::vector<os::KeyEdit> EditsFromBag(const PropertyBag& bag) {
  std::vector<os::KeyEdit> edits;
  for (const Value& value : Require(bag.Find<ObjectList>(kItems))) {
    const PropertyBag& item = Require(value.As<PropertyBag>());
    const auto kind = static_cast<os::KeyEdit::Kind>(Require(item.Find<DWORD>(kKind)));
    if (kind > os::KeyEdit::Kind::kDeleteValue) throw HResultException(E_INVALIDARG);
    edits.push_back({kind, PathFromBag(item), Require(item.Find<Text>(kName)), ValueOf(item)});
  }
  return edits;
}

PropertyBag ToBag(const SettingsChange& change) {
  return {{kPath, change.path}, {kNames, ObjectList(change.names.begin(), change.names.end())}};
}

SettingsChange ChangeFromBag(const PropertyBag& bag) { return {PathFromBag(bag), NamesOf(bag)}; }

}  // namespace zv::settings
