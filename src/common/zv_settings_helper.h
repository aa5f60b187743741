// Reads and writes the settings store one key at a time. It belongs to one thread at a time.
#pragma once

#include "src/common/settings_access.h"

namespace zv {

// Every operation answers S_OK or E_FAIL, unless it says otherwise; last_result tells why. A read
// that fails leaves its value alone. Each write is committed.
class zvSettingsHelper {
 public:
  static constexpr Duration kNoWait = 0ms;
  enum class Missing { kFail, kCreate };

  // Succeeds only with the key open. `wait` is for the settings service; `abort` cuts it short.
  HRESULT OpenKey(Duration wait, TextView path, Missing missing, const os::Event* abort = nullptr);

  // Without an open key it answers S_OK, so that the caller goes on with its default.
  HRESULT GetDword(TextView name, DWORD& value);
  HRESULT SetDword(TextView name, DWORD value, bool no_commit = false);

  HRESULT GetString(TextView name, Text& text);
  HRESULT SetString(TextView name, TextView text);

  // E_NOTIMPL when the store's keys know no text objects.
  HRESULT GetStringObject(TextView name, StringObject& object);
  HRESULT SetStringObject(TextView name, const StringObject& object);

  Result last_result() const { return last_result_; }

 private:
  Result CreateManager();
  HRESULT Finish(Result result, TextView name);
  HRESULT FinishWrite(Result written, TextView name, bool flush);

  SettingsModule module_;
  Ref<ISettingsCommit> commit_;
  Ref<ISettingsManager> manager_;
  Ref<ISettingsKey> key_;
  Result last_result_ = rc::kOk;
  Text path_;
};

}  // namespace zv
