// The suite's modules that show a window inside the calling process. Unless it says otherwise, an
// operation blocks until the user is done.
#pragma once

#include "platform/kq/interface.h"
#include "platform/kq/property_bag.h"
#include "platform/kq/resource_file.h"
#include "platform/os/desktop.h"
#include "platform/os/process.h"

namespace zv {

class IToolUi : public IObject {
 public:
  static constexpr Guid kIid = "{D82F52D1-E6EE-4F06-B44B-8EB68DC4BBEE}"_guid;
  static constexpr DWORD kInteractive = 1;

  // When the tool runs as a program of its own, `process` is that, and the call does not wait.
  virtual HRESULT Run(WindowHandle parent, DWORD mode, os::Process& process) = 0;
};

inline constexpr TextView kToolModule = u"caltro.dll";
inline constexpr Guid kToolClass = IToolUi::kIid;

class INetworkMap : public IObject {
 public:
  static constexpr Guid kIid = "{5AC7A64C-99A3-4BE7-9FE7-37C94721F074}"_guid;

  // The map may stay open for as long as the object lives.
  virtual HRESULT Show(TextView subject) = 0;
};

inline constexpr TextView kNetworkMapModule = u"plivane.dll";
inline constexpr Guid kNetworkMapClass = INetworkMap::kIid;

class IUiModule : public IObject {
 public:
  static constexpr Guid kIid = "{C5A53AB0-9670-43E3-9CAF-0DE9E52ACE22}"_guid;
  static constexpr DWORD kInteractive = 1;

  virtual HRESULT Run(WindowHandle parent, DWORD mode, DWORD flags) = 0;
};

inline constexpr TextView kUiModule = u"wexly.dll";
inline constexpr Guid kUiModuleClass = "{50ED8175-A422-4E6E-B5A2-A5D17A2904B2}"_guid;

class IScanTask : public IObject {
 public:
  static constexpr Guid kIid = "{CF012BEA-8DE0-4EF6-9F40-FF0D671DC8EE}"_guid;

  // E_ABORT when the user cancels. `arguments` may be null.
  virtual HRESULT Run(WindowHandle parent, const PropertyBag* arguments) = 0;
};

inline constexpr TextView kScanTaskModule = u"ostrak.dll";
inline constexpr Guid kScanTaskClass = IScanTask::kIid;

class IRulesUi : public IObject {
 public:
  static constexpr Guid kIid = "{5D410C46-AC69-4499-AFC5-3D5AE8AE2383}"_guid;

  enum class Page : DWORD {
    kComponents = 0,
    kLaunches = 1,
    kCommandLine = 2,
    kCodeInjection = 3,
    kWindowMessages = 4,
    kDirectAccess = 5,
    kActiveDesktop = 6,
    kKeyLoggers = 7,
    kComControl = 8,
  };

  // `icons` may be null.
  virtual void Show(WindowHandle parent, TextView caption, TextView heading,
                    const ResourceFile* icons, DWORD icon, Page page) = 0;

  // How the page was closed.
  virtual HRESULT GetResult() = 0;
};

inline constexpr TextView kRulesModule = u"brenta.dll";
inline constexpr Guid kRulesClass = "{FC005F3C-DC83-44F5-A5FF-593B7671355F}"_guid;
inline constexpr Guid kUncommonRulesClass = "{C3FFE76B-DF5F-4A81-9D63-96CEA6C2F559}"_guid;

// A component that the program registers.
class IToggle : public IObject {
 public:
  static constexpr Guid kIid = "{12C84A36-F48F-45B0-B96B-00B8A53AC3FB}"_guid;

  virtual HRESULT Toggle(WindowHandle parent, bool on, DWORD flags) = 0;
};

inline constexpr TextView kToggleModule = u"uiToggle.dll";
inline constexpr Guid kToggleComponent = "{0CA312C7-94F7-4908-B585-7BACB7F8F521}"_guid;

}  // namespace zv
