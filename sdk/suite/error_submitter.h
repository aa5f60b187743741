// zvError.dll: what the user allows the suite's error reporting to send.
#pragma once

#include "platform/kq/interface.h"
#include "platform/kq/property_bag.h"

namespace zv {

inline constexpr TextView kErrorSubmitterModule = u"zvError.dll";

class ErrorSubmitter : public IObject {
 public:
  static constexpr Guid kIid = "{1B196BA0-2DF7-4534-9C73-962E987D9A01}"_guid;

  // The options: a bool and a DWORD.
  static constexpr DWORD kSubmissionsAllowed = 0;
  static constexpr DWORD kQualityConsent = 1;

  virtual HRESULT GetOptions(PropertyBag& out) = 0;

  // An option that is not in the bag stays as it is.
  virtual HRESULT SetOptions(const PropertyBag& options) = 0;
};

inline constexpr Guid kErrorSubmitterClass = ErrorSubmitter::kIid;

}  // namespace zv
