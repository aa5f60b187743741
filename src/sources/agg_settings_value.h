// The source of one value of the settings store: a DWORD, a time or a text.
#pragma once

#include "src/common/settings_access.h"
#include "src/sources/source.h"

namespace zv {

class AggSettingsValue : public Extends<Source, ISettingsSink> {
 public:
  using Extends::Extends;

  HRESULT ApplyRequest(PropertyBag& bag) override;
  void Refresh() override { Read(/*fire=*/true); }

 protected:
  // The keys that a write goes to; the first is the one that is read.
  virtual std::vector<TextView> WrittenKeys() const { return {descriptor().settings_key}; }

 private:
  // The sub-code of the error event when a key does not open.
  enum class Write : DWORD { kDword, kText, kTime, kSwitchOn, kDelete };

  void Start() override;
  void Disconnect() override;
  void OnSettingsChanged(const SettingsChange& change) override;

  void Connect();
  void Read(bool fire);
  Result ReadStored(Changes& changes);
  HRESULT Set(const Value* value);
  HRESULT Store(Write write, const std::optional<os::KeyValue>& value);

  Ref<DataEvent> value_;
  SettingsModule module_;
  SharedRef<ISettingsNotifier> store_;
  DWORD cookie_ = 0;
};

// A value of the HTTP proxy, whose writes keep the HTTPS proxy the same.
class AggHTTPProxy final : public AggSettingsValue {
 public:
  using AggSettingsValue::AggSettingsValue;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  std::vector<TextView> WrittenKeys() const override;
};

}  // namespace zv
