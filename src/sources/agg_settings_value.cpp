#include "src/sources/agg_settings_value.h"

#include "platform/os/text.h"

namespace zv {
namespace {

constexpr DWORD kRegistrationFailed = 1;
constexpr DWORD kNoNotifier = 2;

constexpr TextView kHttpsProxyKey = u"Connections\\Proxy\\HTTPS";
constexpr std::size_t kMaxProxyText = 1023;

}  // namespace

void AggSettingsValue::Start() {
  value_ = Produce(descriptor().name);
  if (!store_.Load()) Connect();
  Read(/*fire=*/false);
  Source::Start();
}

void AggSettingsValue::Connect() {
  Ref<ISettingsManager> manager;
  if (const Result created = CreateSettingsManager(module_, manager); Failed(created)) {
    return ReportFailure(HResultBitsOf(created));
  }
  const auto store = Query<ISettingsNotifier>(manager);
  if (!store) return ReportFailure(S_OK, kNoNotifier);
  store_.Store(store);
  const Result registered = store->RegisterSink(descriptor().settings_key, false, this, cookie_);
  if (Failed(registered)) ReportFailure(HResultBitsOf(registered), kRegistrationFailed);
}

void AggSettingsValue::Disconnect() {
  if (const auto store = store_.Take()) store->UnregisterSink(cookie_);
}

void AggSettingsValue::OnSettingsChanged(const SettingsChange& change) {
  const auto is_ours = [&](TextView name) {
    return EqualsIgnoreCase(name, descriptor().value_name);
  };
  if (change.names.empty() || std::ranges::any_of(change.names, is_ours)) Read(/*fire=*/true);
}

void AggSettingsValue::Read(bool fire) {
  Update(fire, [&](Changes& changes) {
    const Result read = descriptor().write_only ? rc::kNotFound : ReadStored(changes);
    if (Succeeded(read)) return;
    if (fire && read != rc::kNotFound && read != rc::kTypeMismatch) {
      ReportFailure(HResultBitsOf(read));
    }
    changes.Note(value_,
                 value_->SetMissing(read == rc::kNotFound ? descriptor().default_value : kNone));
  });
}

Result AggSettingsValue::ReadStored(Changes& changes) {
  const auto store = store_.Load();
  Ref<ISettingsKey> key;
  os::KeyContents contents;
  Result result = store ? store->OpenKey(descriptor().settings_key, key) : rc::kNotInitialized;
  if (Succeeded(result)) result = key->GetContents(contents);
  if (Failed(result)) return result;

  const os::KeyValue* stored = contents.Find(descriptor().value_name);
  if (!stored) return rc::kNotFound;
  if (const auto* number = std::get_if<DWORD>(stored)) {
    changes.SetDword(value_, *number);
  } else if (const auto* text = std::get_if<Text>(stored)) {
    changes.SetString(value_, *text);
  } else if (const auto time = TimeFromBytes(std::get<Bytes>(*stored))) {
    changes.SetTime(value_, *time);
  } else {
    return rc::kTypeMismatch;
  }
  return rc::kOk;
}

HRESULT AggSettingsValue::ApplyRequest(PropertyBag& bag) {
  switch (bag.GetDword(key::Operation).value_or(kNone)) {
    case op::Set: return Set(bag.Find(key::Value));
    case op::Fix: return Store(Write::kSwitchOn, 1u);
    case op::Delete: return Store(Write::kDelete, std::nullopt);
    default: return S_OK;
  }
}

HRESULT AggSettingsValue::Set(const Value* value) {
  if (!value) return S_OK;
  if (const auto number = value->Get<DWORD>()) return Store(Write::kDword, *number);
  if (const auto* time = value->As<SystemTime>()) return Store(Write::kTime, TimeToBytes(*time));
  const Text text = value->AsText().value_or(u"");
  if (text.size() > kMaxStoredText) return E_INVALIDARG;
  return text.empty() ? S_OK : Store(Write::kText, text);
}

// Without a value it deletes. Every key is opened before any is changed.
HRESULT AggSettingsValue::Store(Write write, const std::optional<os::KeyValue>& value) {
  const auto store = store_.Load();
  if (!store) return ResultToHResult(rc::kServiceNotRunning);
  std::vector<Ref<ISettingsKey>> keys;
  for (const TextView path : WrittenKeys()) {
    const Result opened = OpenSettingsKey(*store, path, value.has_value(), keys.emplace_back());
    if (Succeeded(opened)) continue;
    if (opened == rc::kNotFound && keys.size() == 1) {
      trace::Warning("there is no key {} to delete from", path);
    } else {
      ReportFailure(HResultBitsOf(opened), static_cast<DWORD>(write));
    }
    return ResultToHResult(opened);
  }
  const TextView name = descriptor().value_name;
  for (const auto& key : keys) {
    Result result = value ? SetSettingsValue(*key, name, *value) : key->DeleteValue(name);
    if (Succeeded(result)) result = store->Commit(*key);
    if (Failed(result)) return ResultToHResult(result);
  }
  return S_OK;
}

std::vector<TextView> AggHTTPProxy::WrittenKeys() const {
  return {descriptor().settings_key, kHttpsProxyKey};
}

HRESULT AggHTTPProxy::ApplyRequest(PropertyBag& bag) {
  const auto operation = bag.GetDword(key::Operation);
  if (operation == op::Fix) return S_OK;
  if (const Value* value = bag.Find(key::Value); value && operation == op::Set) {
    if (value->type() == ValueType::kTime) return S_OK;
    if (value->AsText().value_or(u"").size() > kMaxProxyText) return E_INVALIDARG;
  }
  return AggSettingsValue::ApplyRequest(bag);
}

}  // namespace zv
