// A stand-in's state: the values of one key below "Suite" in the settings store. So it survives a
// restart, a standard user cannot change it, and `zvctl store` can play the outside world.
#pragma once

#include <atomic>
#include <functional>

#include "sdk/suite/settings.h"

namespace zv::suite {

// Any thread may call. Only the constructor throws.
class State {
 public:
  // "AutoProtect" is the key Suite\AutoProtect.
  explicit State(TextView name);
  ~State() { Unwatch(); }

  // E_NOT_FOUND for a missing key or value. A failure leaves `value` alone.
  HRESULT Read(os::KeyContents& contents) const;
  HRESULT Get(TextView name, DWORD& value) const;
  HRESULT Get(TextView name, bool& value) const;  // A DWORD that is not 0.
  HRESULT Get(TextView name, Text& value) const;
  HRESULT Get(TextView name, Bytes& value) const;
  HRESULT Get(TextView name, SystemTime& value) const;
  HRESULT ForEachDword(const std::function<void(TextView name, DWORD value)>& visit) const;

  template <class T>
  T GetOr(TextView name, T value) const {
    Get(name, value);
    return value;
  }

  HRESULT Set(TextView name, const os::KeyValue& value) const;
  using Values = std::vector<std::pair<Text, os::KeyValue>>;
  HRESULT SetAll(const Values& values) const;  // In one commit.
  HRESULT Delete(TextView name) const;

  // Calls back after every write, by whomever, on the store's thread: with the name of each value
  // written, or with an empty name when the key itself came or went. Replaces an earlier watch.
  HRESULT Watch(std::function<void(TextView name)> on_change);

  // The same for the keys directly below, with the name of the one that changed, in upper case.
  HRESULT WatchSubkeys(std::function<void(TextView name)> on_change);

  // Waits for a running call, unless that is the caller.
  void Unwatch();

 private:
  HRESULT Register(bool subtree, const std::function<void(const SettingsChange&)>& on_change);
  template <class Edit>
  HRESULT Change(const Edit& edit) const;
  template <class T>
  HRESULT GetStored(TextView name, T& value) const;

  const Text path_;
  Ref<ISettingsNotifier> store_;
  Result connected_;
  std::atomic<DWORD> cookie_ = 0;
};

}  // namespace zv::suite
