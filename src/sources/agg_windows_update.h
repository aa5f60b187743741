// The source of Windows' automatic-update option, "AUOptions", which it can also switch.
#pragma once

#include "src/sources/registry_source.h"

namespace zv {

enum AutomaticUpdates : DWORD {
  kUpdatesNotConfigured = 0,
  kUpdatesOff = 1,
  kUpdatesNotify = 2,
  kUpdatesDownload = 3,
  kUpdatesInstall = 4,
};

class AggWindowsUpdate final : public RegistrySource {
 public:
  explicit AggWindowsUpdate(ElementDescriptor descriptor);

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  DWORD Read() override;
};

}  // namespace zv
