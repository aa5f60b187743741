// tulsen.dll: the objects of the anti-virus engine. Each calls its sink on a thread of its own, and
// holds the sink until it is unregistered.
#pragma once

#include "platform/kq/interface.h"

namespace zv {

inline constexpr TextView kAvEngineModule = u"tulsen.dll";

inline constexpr Guid kAutoProtectClass = "{130EF695-99EE-47F8-B4A9-89C8E880AB1D}"_guid;

class IAutoProtectSink : public IObject {
 public:
  static constexpr Guid kIid = "{0F62F4ED-2978-442A-9410-D4CB9A9E2CF1}"_guid;

  virtual void OnStateChanged(DWORD state) = 0;
  virtual void OnOptionsChanged(TextView name, DWORD value) = 0;
};

class IAutoProtect : public IObject {
 public:
  static constexpr Guid kIid = "{155E677D-6348-4D9D-A317-6FB10810ED16}"_guid;

  static constexpr DWORD kStateUnloaded = 2;
  static constexpr DWORD kStateOff = 101;
  static constexpr DWORD kStateOn = 102;
  static constexpr DWORD kStateUnknown = 103;
  static constexpr DWORD kLastRunningState = 999;

  // A getter that fails leaves its value alone.
  virtual HRESULT GetState(DWORD& state) = 0;
  virtual HRESULT SetEnabled(bool enabled) = 0;
  virtual HRESULT SetOption(TextView name, DWORD value) = 0;
  virtual HRESULT GetOption(TextView name, DWORD& value) = 0;
  virtual HRESULT RegisterCallback(Ref<IAutoProtectSink> sink) = 0;
  virtual void UnregisterCallback() = 0;
};

}  // namespace zv
