// The source of the Windows Firewall's switch: 1 on, 0 off, kNone when it cannot be read.
#pragma once

#include "sdk/suite/firewall_setup.h"
#include "src/sources/registry_source.h"

namespace zv {

class AggWindowsFirewall final : public RegistrySource {
 public:
  explicit AggWindowsFirewall(ElementDescriptor descriptor);

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  DWORD Read() override;
  bool SetWindowsFirewall(bool enable);

  // A new object for every use; null when there is none.
  Ref<IFirewallSetup> OpenSetup();
};

}  // namespace zv
