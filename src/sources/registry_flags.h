// Sources of a flag that only others change: 1 or 0, and 0 when the registry does not say.
#pragma once

#include "src/sources/registry_source.h"

namespace zv {

// Whether Windows Defender is on.
class AggWindowsDefender final : public RegistrySource {
 public:
  explicit AggWindowsDefender(ElementDescriptor descriptor);
  HRESULT ApplyRequest(PropertyBag& /*bag*/) override { return E_NOTIMPL; }

 private:
  DWORD Read() override;
};

// Whether any user shares a media library.
class AggMediaSharing final : public RegistrySource {
 public:
  explicit AggMediaSharing(ElementDescriptor descriptor);
  HRESULT ApplyRequest(PropertyBag& /*bag*/) override { return E_NOTIMPL; }

 private:
  DWORD Read() override;
};

// Whether the parental-control product is installed.
class AggGardlet final : public RegistrySource {
 public:
  explicit AggGardlet(ElementDescriptor descriptor);

 private:
  DWORD Read() override;
};

}  // namespace zv
