// The anti-spam feature's two modules. Each is found by its component's GUID, which is also that of
// its class.
#pragma once

#include "platform/kq/interface.h"
#include "platform/kq/property_bag.h"

namespace zv {

inline constexpr Guid kAntispamComponent = "{58361249-B5D1-4EA2-9173-60D4FFD07972}"_guid;
inline constexpr Guid kAntispamMailClientComponent = "{782DF65A-EF63-4B84-BB3D-196DE87E95F3}"_guid;

class IAntispamSetting : public IObject {
 public:
  static constexpr Guid kIid = "{99F01EC2-26BA-4264-9100-B20B66D68DF5}"_guid;

  // The object's own bag, for the caller to change. It lives as long as the object.
  virtual HRESULT GetProperties(PropertyBag*& out) = 0;

  // Both take the data of the element that is about to be set.
  virtual HRESULT Apply(const PropertyBag& data, DWORD flags) = 0;
  virtual HRESULT ApplyToMailClient(const PropertyBag& data, DWORD flags, OptionalBag& outcome) = 0;
};

}  // namespace zv
