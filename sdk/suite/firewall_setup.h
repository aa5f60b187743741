// holvig.dll: switches the Windows Firewall, for all its profiles at once.
#pragma once

#include "platform/kq/interface.h"

namespace zv {

inline constexpr TextView kFirewallSetupModule = u"holvig.dll";

// Under HKEY_LOCAL_MACHINE: a key for each profile.
inline constexpr TextView kFirewallPolicyKey =
    u"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy";
inline constexpr TextView kFirewallProfiles[] = {u"StandardProfile", u"PublicProfile",
                                                 u"DomainProfile"};

class IFirewallSetup : public IObject {
 public:
  static constexpr Guid kIid = "{A7C34880-FBA7-4599-815A-DA2991B6E601}"_guid;

  // Before anything else.
  virtual HRESULT Open(DWORD flags) = 0;

  // After a successful Disable.
  virtual HRESULT FinishDisable() = 0;
  virtual HRESULT Disable() = 0;
  virtual HRESULT Enable() = 0;
  virtual HRESULT IsEnabled(DWORD& enabled) = 0;
};

inline constexpr Guid kFirewallSetupClass = IFirewallSetup::kIid;

}  // namespace zv
