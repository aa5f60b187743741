// HVClient.dll: the switch of the suite's protection of itself.
#pragma once

#include "platform/kq/interface.h"

namespace zv {

inline constexpr TextView kSelfProtectionFolder = u"%HevaDir%";
inline constexpr TextView kSelfProtectionModule = u"HVClient.dll";

class ISelfProtection : public IObject {
 public:
  static constexpr Guid kIid = "{124C5818-E8A6-4464-9559-D270E4B950D7}"_guid;

  // The back end cannot answer yet; a new object may fare better later.
  static constexpr HRESULT kNotReady = MakeResult(0x80640009);

  // Initializes the object, before anything else.
  virtual HRESULT Open() = 0;

  // 1 is on, 0 off. A failure leaves `state` alone.
  virtual HRESULT SetState(DWORD state) = 0;
  virtual HRESULT GetState(DWORD& state) = 0;
};

inline constexpr Guid kSelfProtectionClass = ISelfProtection::kIid;

}  // namespace zv
