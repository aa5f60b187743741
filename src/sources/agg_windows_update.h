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

  // Whether this is one of the newer systems, which switch automatic updates off by their option
  // alone. The module finds that out once, when it is loaded; any thread may ask.
  static bool IsNewerWindows();

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  DWORD Read() override;
};

}  // namespace zv
