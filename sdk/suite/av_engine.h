// tulsen.dll: the objects of the anti-virus engine. Each calls its sink on a thread of its own, and
// holds the sink until it is unregistered. A getter that fails leaves its value alone.
#pragma once

#include <map>

#include "platform/kq/interface.h"
#include "platform/kq/property_bag.h"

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

  virtual HRESULT GetState(DWORD& state) = 0;
  virtual HRESULT SetEnabled(bool enabled) = 0;
  virtual HRESULT SetOption(TextView name, DWORD value) = 0;
  virtual HRESULT GetOption(TextView name, DWORD& value) = 0;
  virtual HRESULT RegisterCallback(Ref<IAutoProtectSink> sink) = 0;
  virtual void UnregisterCallback() = 0;
};

inline constexpr Guid kDefinitionsClass = "{C1099EA2-06F7-42CA-AC06-3835C66ADAB8}"_guid;

// The keys of the bag that describes the installed definitions.
namespace definitions {

inline constexpr DWORD kChangeFlags = 1;  // Only in a notification.
inline constexpr DWORD kFullUpdate = 1;
inline constexpr DWORD kStreamedUpdate = 4;

// The day of publishing, in the publisher's time zone.
inline constexpr DWORD kYear = 3;
inline constexpr DWORD kMonth = 4;
inline constexpr DWORD kDay = 5;
inline constexpr DWORD kRevision = 6;

// A bag about the last streamed update, and its keys.
inline constexpr DWORD kStream = 8;
inline constexpr DWORD kStreamTime = 102;
inline constexpr DWORD kStreamRevision = 105;  // "20260131.002"

}  // namespace definitions

class IDefinitionsSink : public IObject {
 public:
  static constexpr Guid kIid = "{C443AC45-3D2C-4F35-9526-2A072DCB7F87}"_guid;

  virtual void OnDefinitionsChanged(const PropertyBag& information) = 0;
};

class IDefinitions : public IObject {
 public:
  static constexpr Guid kIid = "{B148C42E-6A01-4CF4-AF44-A05535DE70B7}"_guid;

  virtual HRESULT RegisterCallback(Ref<IDefinitionsSink> sink) = 0;
  virtual void UnregisterCallback() = 0;
  virtual HRESULT GetInformation(PropertyBag& out) = 0;
};

inline constexpr Guid kEmailScannerClass = "{21AAF61E-61EB-4CA3-B137-91BDAE37F28F}"_guid;

class IEmailScannerSink : public IObject {
 public:
  static constexpr Guid kIid = "{C98C9E1F-173C-451A-8EEF-14249CBA228F}"_guid;

  virtual void OnIncomingChanged(bool on) = 0;
  virtual void OnOutgoingChanged(bool on) = 0;
  virtual void OnOptionChanged(TextView name, DWORD value) = 0;
};

class IEmailScanner : public IObject {
 public:
  static constexpr Guid kIid = "{2F959526-2DE0-4985-9F21-B45A40F38919}"_guid;

  using Options = std::map<Text, DWORD, std::less<>>;

  virtual HRESULT SetIncoming(bool on) = 0;
  virtual HRESULT GetIncoming(bool& on) = 0;
  virtual HRESULT SetOutgoing(bool on) = 0;
  virtual HRESULT GetOutgoing(bool& on) = 0;
  virtual HRESULT RegisterCallback(Ref<IEmailScannerSink> sink) = 0;
  virtual void UnregisterCallback() = 0;
  virtual HRESULT GetOptions(Options& out) = 0;
  virtual HRESULT ApplyOptions(const Options& options) = 0;
};

// Its objects answer IGlobalOptions and IScanOptions.
inline constexpr Guid kAvOptionsClass = "{5862A752-8589-4D5F-8B83-9F2454DB69F1}"_guid;

class IAvOptionsSink : public IObject {
 public:
  static constexpr Guid kIid = "{83BEFC40-69D8-4C83-A406-A89CDF76C196}"_guid;

  virtual void OnOptionChanged(TextView name, DWORD value) = 0;
};

class IAvOptions : public IObject {
 public:
  virtual HRESULT SetOption(TextView name, DWORD value) = 0;
  virtual HRESULT RemoveOption(TextView name) = 0;  // The engine's own default then holds.
  virtual HRESULT GetOption(TextView name, DWORD& value) = 0;
  virtual HRESULT RegisterCallback(Ref<IAvOptionsSink> sink) = 0;
  virtual void UnregisterCallback() = 0;
};

class IGlobalOptions : public IAvOptions {
 public:
  static constexpr Guid kIid = "{E68649DA-C3D3-496C-822D-E69775C36045}"_guid;
};

class IScanOptions : public IAvOptions {
 public:
  static constexpr Guid kIid = "{C2B5A023-3E95-44C1-A949-110E3D71949C}"_guid;
};

inline constexpr Guid kShieldsClass = "{1315763D-FD06-4D81-8768-34C6BA86880A}"_guid;

// The keys of the shields' settings.
namespace shields {

inline constexpr DWORD kState = 0;
inline constexpr DWORD kSubmission = 1;
inline constexpr DWORD kAdvancedMode = 2;
inline constexpr DWORD kLowRiskResponse = 5;
inline constexpr DWORD kLowRiskFeedback = 6;
inline constexpr DWORD kLastError = 9;

// What stands under kState; any other number means off.
inline constexpr DWORD kStateOn = 1;
inline constexpr DWORD kStateStarting = 2;
inline constexpr DWORD kStateFailed = 3;

}  // namespace shields

class IShieldsSink : public IObject {
 public:
  static constexpr Guid kIid = "{212E4D0A-AF2B-4305-AE6E-FF506C6AE7E5}"_guid;

  enum class Change : DWORD { kSettings = 0, kState = 1 };

  virtual void OnShieldsChanged(Change change, const PropertyBag& settings) = 0;
};

class IShields : public IObject {
 public:
  static constexpr Guid kIid = "{8F2D5594-CD53-4B9F-B00B-CF203C5E9E7D}"_guid;

  virtual HRESULT QuerySettings(PropertyBag& out) = 0;
  virtual HRESULT ApplySettings(const PropertyBag& changed) = 0;
  virtual HRESULT RegisterCallback(Ref<IShieldsSink> sink) = 0;
  virtual void UnregisterCallback() = 0;
};

inline constexpr Guid kSpywareClass = "{77234C94-7240-4E68-8086-5C751B9B1ECD}"_guid;

class ISpywareSink : public IObject {
 public:
  static constexpr Guid kIid = "{3C5A1109-B6CA-4EF2-9066-C7E4117B2920}"_guid;

  virtual void OnStateChanged(bool disabled) = 0;
};

class ISpyware : public IObject {
 public:
  static constexpr Guid kIid = "{8086BAFB-3213-4EC4-B9FF-346AE30959C5}"_guid;

  virtual HRESULT SetEnabled(bool enabled) = 0;
  virtual HRESULT GetDisabled(bool& disabled) = 0;
  virtual HRESULT RegisterCallback(Ref<ISpywareSink> sink) = 0;
  virtual void UnregisterCallback() = 0;
};

}  // namespace zv
