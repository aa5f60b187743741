#include "src/engine/data_event.h"

#include "platform/os/text.h"
#include "platform/os/trace.h"
#include "src/common/bag_text.h"

namespace zv {

DataEvent::DataEvent(TextView name) : name_(name) {
  if (!name_.empty()) return;
  trace::Error("No event string");
  throw HResultException(E_OUTOFMEMORY);
}

HRESULT DataEvent::Subscribe(const Ref<DataEventListener>& listener) {
  return listener ? listeners_.Add(listener, this) : E_FAIL;
}

HRESULT DataEvent::Unsubscribe(DataEventListener* listener) { return listeners_.Remove(listener); }

void DataEvent::Fire() {
  listeners_.ForEach(
      [](DataEventListener& listener, DataEvent* event) { listener.OnDataChanged(*event); });
}

DWORD DataEvent::GetDword() const {
  const std::lock_guard lock(value_mutex_);
  return dword_;
}

SystemTime DataEvent::GetTime() const {
  const std::lock_guard lock(value_mutex_);
  return time_;
}

std::optional<Text> DataEvent::GetString() const { return GetValue().Get<Text>(); }

std::optional<StringObject> DataEvent::GetStringObject() const {
  if (auto text = GetString()) return StringObject{std::move(*text)};
  return std::nullopt;
}

Value DataEvent::GetValue() const {
  const std::lock_guard lock(value_mutex_);
  if (kind_ == Kind::kText) return text_;
  return kind_ == Kind::kTime ? Value(time_) : Value(dword_);
}

template <class Field, class Given>
bool DataEvent::Store(Kind kind, Field& field, const Given& value) {
  const std::lock_guard lock(value_mutex_);
  const bool changed = kind_ != kind || field != value;
  field = value;
  kind_ = kind;
  return changed;
}

bool DataEvent::SetDword(DWORD value) {
  const bool changed = Store(Kind::kDword, dword_, value);
  trace::Info("{} := {}, changed: {}", name_, value, changed);
  return changed;
}

bool DataEvent::SetTime(const SystemTime& time) {
  const bool changed = Store(Kind::kTime, time_, time);
  trace::Info("{} := {}, changed: {}", name_, time, changed);
  return changed;
}

bool DataEvent::SetString(TextView text) { return Store(Kind::kText, text_, text); }

bool DataEvent::SetStringFromObject(const StringObject& object) {
  if (!object.narrow) return SetString(object.text);
  trace::Error("{} takes no narrow text", name_);
  return true;
}

bool DataEvent::SetMissing(DWORD value) {
  const std::lock_guard lock(value_mutex_);
  const bool same =
      kind_ == Kind::kText && dword_ == value && time_ == SystemTime{} && text_.empty();
  kind_ = Kind::kText;
  dword_ = value;
  time_ = {};
  text_.clear();
  return !same;
}

void DataEvent::Publish(DWORD value) {
  if (SetDword(value)) Fire();
}

HRESULT DataEvent::UpdateFromBag(DWORD key, const PropertyBag& bag, bool fire) {
  const Value* value = bag.Find(key);
  if (!value) return E_FAIL;
  return Guarded(E_FAIL, [&] {
    bool changed = false;
    switch (value->type()) {
      case ValueType::kBool:
      case ValueType::kUint32: changed = SetDword(*value->Get<DWORD>()); break;
      case ValueType::kTime: changed = SetTime(*value->As<SystemTime>()); break;
      case ValueType::kNarrowText:
      case ValueType::kText:
      case ValueType::kStringObject:
        changed = SetStringFromObject(*GetStringObjectItem(bag, key));
        break;
      default: trace::Error("{} takes no value of type {}", name_, value->type()); return E_FAIL;
    }
    if (changed && fire) Fire();
    return S_OK;
  });
}

Ref<DataEvent> DataEventRegistry::GetOrCreate(TextView name) {
  const std::lock_guard lock(mutex_);
  if (name.empty() || closed_) return nullptr;
  auto found = events_.find(name);
  if (found == events_.end()) found = events_.emplace(name, MakeRef<DataEvent>(name)).first;
  return found->second;
}

Ref<DataEvent> DataEventRegistry::Find(TextView name) const {
  const std::lock_guard lock(mutex_);
  const auto found = events_.find(name);
  return found == events_.end() ? nullptr : found->second;
}

void DataEventRegistry::Close() {
  decltype(events_) released;
  const std::lock_guard lock(mutex_);
  closed_ = true;
  released.swap(events_);
}

Text MakeHealthName(DWORD id) { return Concat(u"Health", id); }
Text MakeIgnoreHealthName(DWORD id) { return Concat(u"IgnoreHealth", id); }
Text MakeIgnoreHealthName(DWORD id, DWORD sub_item) {
  return Concat(MakeIgnoreHealthName(id), u"_", sub_item);
}
Text MakeErrorName(DWORD source_id) { return Concat(u"Error", source_id); }

}  // namespace zv
