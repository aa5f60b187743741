/*
 * Reads, writes and watches the values of one settings key through a shared store object. Reads
 * fetch the key's whole contents and pick from them, so nothing is cached here and each Get sees
 * the store afresh. Writes go through Change, which opens or creates the key, applies the edits
 * and commits once. Watches go through Register, which wraps the callback in a Sink and keeps its
 * cookie for Unwatch.
 */
#include "suite/common/state.h"

#include "platform/kq/error_report.h"
#include "platform/kq/object.h"
#include "platform/kq/result.h"
#include "suite/common/siblings.h"

namespace zv::suite {
namespace {

class Sink final : public Object<ISettingsSink> {
 public:
  using Function = std::function<void(const SettingsChange&)>;

  explicit Sink(Function on_change) : on_change_(std::move(on_change)) {}
  void OnSettingsChanged(const SettingsChange& change) override { on_change_(change); }

 private:
  const Function on_change_;
};

}  // namespace

// The initializer of connected_ fills store_, so store_ must stay declared before it. When there
// is no store, later calls return the failure kept in connected_.
State::State(TextView name)
    : path_(AppendPath(u"Suite", name)),
      connected_(CreateSharedObject(kSettingsModule, kSettingsManagerClass, store_)) {}

HRESULT State::Read(os::KeyContents& contents) const {
  Ref<ISettingsKey> key;
  Result result = store_ ? store_->OpenKey(path_, key) : connected_;
  if (Succeeded(result)) result = key->GetContents(contents);
  return ResultToHResultNoTrace(result);
}

template <class T>
HRESULT State::GetStored(TextView name, T& value) const {
  os::KeyContents contents;
  ZV_RETURN_IF_FAILED(Read(contents));
  // std::get_if also gives null for another type, so a DWORD asked for as Text is E_NOT_FOUND.
  const T* stored = std::get_if<T>(contents.Find(name));
  if (!stored) return E_NOT_FOUND;
  return Guarded([&] { value = *stored; }) ? S_OK : E_OUTOFMEMORY;
}

HRESULT State::Get(TextView name, DWORD& value) const { return GetStored(name, value); }
HRESULT State::Get(TextView name, Text& value) const { return GetStored(name, value); }
HRESULT State::Get(TextView name, Bytes& value) const { return GetStored(name, value); }

HRESULT State::Get(TextView name, bool& value) const {
  // Starting from the caller's value keeps a default through a failed read: true becomes 1, stays
  // 1 and comes back as true.
  DWORD number = value;
  const HRESULT read = Get(name, number);
  value = number != 0;
  return read;
}

HRESULT State::Get(TextView name, SystemTime& value) const {
  Bytes bytes;
  ZV_RETURN_IF_FAILED(Get(name, bytes));
  const auto time = TimeFromBytes(bytes);
  if (!time) return E_NOT_FOUND;
  value = *time;
  return S_OK;
}

HRESULT State::ForEachDword(const std::function<void(TextView, DWORD)>& visit) const {
  os::KeyContents contents;
  ZV_RETURN_IF_FAILED(Read(contents));
  return Guarded(E_OUTOFMEMORY, [&] {
    for (const auto& [name, value] : contents.values) {
      if (const auto* number = std::get_if<DWORD>(&value)) visit(name, *number);
    }
    return S_OK;
  });
}

template <class Edit>
HRESULT State::Change(const Edit& edit) const {
  Ref<ISettingsKey> key;
  Result result = store_ ? store_->CreateKey(path_, key) : connected_;
  if (Succeeded(result)) result = edit(*key);
  // Reached only when the edits succeeded, so a SetAll that fails halfway is not committed.
  if (Succeeded(result)) result = store_->Commit(*key);
  return ResultToHResult(result);
}

HRESULT State::Set(TextView name, const os::KeyValue& value) const {
  return Change([&](ISettingsKey& key) { return SetSettingsValue(key, name, value); });
}

HRESULT State::SetAll(const Values& values) const {
  return Change([&](ISettingsKey& key) {
    Result result = rc::kOk;
    for (const auto& [name, value] : values) {
      if (Succeeded(result)) result = SetSettingsValue(key, name, value);
    }
    return result;
  });
}

HRESULT State::Delete(TextView name) const {
  return Change([&](ISettingsKey& key) { return key.DeleteValue(name); });
}

HRESULT State::Watch(std::function<void(TextView)> on_change) {
  return Guarded(E_OUTOFMEMORY, [&] {
    // The sink outlives this call, so it takes its own copy of the callback.
    return Register(false, [on_change](const SettingsChange& change) {
      if (change.names.empty()) on_change({});
      for (const Text& name : change.names) on_change(name);
    });
  });
}

HRESULT State::WatchSubkeys(std::function<void(TextView)> on_change) {
  return Guarded(E_OUTOFMEMORY, [&] {
    // One call per change, however many values it names.
    return Register(
        true, [on_change](const SettingsChange& change) { on_change(FileName(change.path)); });
  });
}

HRESULT State::Register(bool subtree, const Sink::Function& on_change) {
  if (!store_) return ResultToHResult(connected_);
  // There is room for one cookie, so the earlier watch goes first, and stays gone if the new
  // registration fails.
  Unwatch();
  DWORD cookie = 0;
  const Result result = store_->RegisterSink(path_, subtree, MakeRef<Sink>(on_change), cookie);
  cookie_ = cookie;
  return ResultToHResult(result);
}

void State::Unwatch() {
  // The exchange lets just one of several concurrent callers unregister the sink. A cookie other
  // than 0 also means that store_ is set.
  if (const DWORD cookie = cookie_.exchange(0)) store_->UnregisterSink(cookie);
}

}  // namespace zv::suite
