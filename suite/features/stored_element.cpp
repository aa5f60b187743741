#include "suite/features/stored_element.h"

#include "platform/kq/error_report.h"
#include "platform/os/text.h"
#include "sdk/zvDataPr/keys.h"

namespace zv::suite {
namespace {

constexpr TextView kLaunches = u"Launches";

Value ToValue(const os::KeyValue& stored) {
  if (const auto* number = std::get_if<DWORD>(&stored)) return *number;
  if (const auto* bytes = std::get_if<Bytes>(&stored)) {
    const auto time = TimeFromBytes(*bytes);
    return time ? Value(*time) : Value(*bytes);
  }
  const TextView text = std::get<Text>(stored);
  if (const auto guid = ParseBracedGuid(text)) return *guid;
  if (const auto number = ParseNumber<std::uint64_t>(text)) return *number;
  return text;
}

// A name that is not made of numbers is no data.
void Insert(PropertyBag& bag, TextView name, const Value& value) {
  const std::size_t dot = name.find(u'.');
  const auto key = ParseNumber<DWORD>(name.substr(0, dot));
  if (!key) return;
  if (dot == TextView::npos) return bag.Set(*key, value);
  PropertyBag nested = bag.Get<PropertyBag>(*key).value_or(PropertyBag());
  Insert(nested, name.substr(dot + 1), value);
  bag.Set(*key, std::move(nested));
}

}  // namespace

HRESULT StoredElement::GetData(PropertyBag& out) {
  return Guarded(E_OUTOFMEMORY, [&] {
    os::KeyContents contents;
    const HRESULT read = state_.Read(contents);
    if (Failed(read) && read != E_NOT_FOUND) return read;
    out = {{key::Id, row_.id}};
    for (const auto& [name, stored] : contents.values) Insert(out, name, ToValue(stored));
    return S_OK;
  });
}

HRESULT StoredElement::ExecuteAction(DWORD type, PropertyBag* arguments, OptionalBag* /*out*/) {
  if (type == op::Launch) return Launch();
  std::optional<DWORD> value;
  if (type == op::Fix) value = row_.fixed_value;
  if (type == op::Set && arguments) value = arguments->GetDword(key::Value);
  if (!value) return S_FALSE;
  return Guarded(E_OUTOFMEMORY, [&] { return state_.Set(Concat(key::Value), *value); });
}

// There is no window to open, so it is counted. A standard user may launch but not count.
HRESULT StoredElement::Launch() {
  const HRESULT counted = state_.Set(kLaunches, state_.GetOr(kLaunches, 0u) + 1);
  return counted == E_ACCESSDENIED ? S_OK : counted;
}

HRESULT StoredElement::Subscribe(Ref<ElementDataListener> listener, Cookie cookie) {
  if (!listener) return E_POINTER;
  return Guarded(E_OUTOFMEMORY, [&] {
    const std::lock_guard lock(mutex_);
    if (watches_.contains(listener.get())) return S_OK;
    auto watch = std::make_unique<State>(row_.state);
    const HRESULT watching =
        watch->Watch([listener, cookie](TextView) { listener->OnElementDataChanged(cookie); });
    if (Succeeded(watching)) watches_.emplace(listener.get(), std::move(watch));
    return watching;
  });
}

HRESULT StoredElement::Unsubscribe(ElementDataListener* listener) {
  std::unique_lock lock(mutex_);
  const auto ended = watches_.extract(listener);
  lock.unlock();  // Ending a watch waits for its listener, which may be subscribing.
  return S_OK;
}

}  // namespace zv::suite
